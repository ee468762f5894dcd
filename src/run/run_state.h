// Process-wide mutable state, put back to its start value in one call.
//
// Each file that defines a global a run changes registers how to reset it,
// at static initialisation, next to the definition: a global linked into a
// program is therefore always registered. ResetRunState() resets the higher
// layers first, since their objects (rules, message bases) may hold or use
// state of the layers below. docs/architecture.md lists every global.
#pragma once

// The layers, lowest first, as the libraries are stacked.
enum class RunLayer {
  Platform,
  Run,
  Ftn,
  Message,
  MsgBase,
  Nodelist,
  Compose,
  Outbound,
  Rules,
  Config,
  App
};

using RunStateReset = void (*)();

// Registers the reset of one file's globals; returns true so that it can
// initialise a namespace-scope constant in that file:
//   [[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Run, ResetSettings);
bool RegisterRunState(RunLayer layer, RunStateReset reset);

// Resets every registered global, highest layer first (tests; a process
// starts with them at their start values).
void ResetRunState();
