/*
 * Swaps the global Log's screen for an anonymous temporary file, which Screen reads back while the
 * capture lasts.
 */
#include "support/log_capture.h"

#include "run/log_stream.h"

LogCapture::LogCapture(int threshold, const std::string& log_file)
    : screen_(std::tmpfile()), old_threshold_(Log.Threshold()) {
  Log.SetScreen(screen_);
  Log.SetThreshold(threshold);
  if (!log_file.empty()) Log.Open(log_file);
}

LogCapture::~LogCapture() {
  Log.Close();
  Log.SetScreen(stdout);
  Log.SetThreshold(old_threshold_);
  if (screen_) std::fclose(screen_);
}

std::string LogCapture::Screen() const {
  std::fflush(screen_);
  std::string text;
  long size = std::ftell(screen_);
  std::rewind(screen_);
  int c;
  while ((c = std::fgetc(screen_)) != EOF) text += static_cast<char>(c);
  // Going back to the old end keeps later Log output after what was just read.
  std::fseek(screen_, size, SEEK_SET);
  return text;
}
