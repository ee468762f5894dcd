// The semaphore file that keeps two runs apart ("Semaphore:").
#pragma once

bool AcquireSemaphore();
void ReleaseSemaphore();
// ReleaseSemaphore for a signal handler: unlink only.
void ReleaseSemaphoreInSignal();
// True while this run holds the semaphore file.
bool HoldsSemaphore();
