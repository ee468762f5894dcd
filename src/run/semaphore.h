// The semaphore file that keeps two runs apart ("Semaphore:").
#pragma once

// Waits for the file to go (up to "Semaphore:"'s seconds), then creates it
// with this process's mark. A file of a live run of ours stops the run; one
// of a killed run of ours is taken over; another program's file still there
// after the wait is left alone and the run goes on without holding one.
bool AcquireSemaphore();
void ReleaseSemaphore();
// ReleaseSemaphore for a signal handler: unlink only.
void ReleaseSemaphoreInSignal();
// True while this run holds the semaphore file.
bool HoldsSemaphore();
