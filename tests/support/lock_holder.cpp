/*
 * Forks a child that takes an fcntl write lock on byte 0 and then sleeps in pause. A pipe carries
 * one byte back saying whether it got the lock.
 */
#include "support/lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

ByteZeroLockHolder::ByteZeroLockHolder(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return;
  child_ = fork();
  if (child_ == 0) {
    close(ready[0]);
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    const char answer = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)write(ready[1], &answer, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char answer = 'n';
  holding_ = child_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
}

void ByteZeroLockHolder::Release() {
  if (child_ <= 0) return;
  // The lock belongs to the child process, so it goes away when the child dies.
  kill(child_, SIGKILL);
  waitpid(child_, nullptr, 0);
  child_ = -1;
  holding_ = false;
}
