#include "config/config_state.h"

ConfigState ConfigRead;

void ResetConfigState() {
  ConfigRead = ConfigState();
}
