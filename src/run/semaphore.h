// The semaphore file that keeps two runs apart ("Semaphore:").
#pragma once

bool AcquireSemaphore();
void ReleaseSemaphore();
// True while this run holds the semaphore file.
bool HoldsSemaphore();
