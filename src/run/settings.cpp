#include "run/settings.h"

Settings Cfg;

void ResetSettings() {
  Cfg = Settings();
}
