/*
 * Converts OEM text to the file-system charset before handing it to the log.
 */
#include "run/oem_text.h"

#include "platform/charset.h"

LogStream& operator<<(LogStream& log, OemText text) {
  return log << platform::OemToFs(text.text);
}
