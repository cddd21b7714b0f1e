#ifndef VELDRIN_TESTS_MACHINE_MACHINE_FIXTURE_H_
#define VELDRIN_TESTS_MACHINE_MACHINE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>

#include "machine/cell_machine.h"

// Every test starts from a cleared store with the trace off, both streams on
// standard output, no step limit and no interrupt.
class MachineTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  static void Reset() {
    machine.Clear();
    machine.debugMode = false;
    machine.output = stdout;
    machine.messages = stdout;
    machine.stepLimit = CellMachine::kNoStepLimit;
    machine.interruptRequested = 0;
    machine.input = nullptr;
    machine.flushBeforeInput = false;
  }

  // Stores `values` from cell `at` upwards.
  static void Load(int32_t at, std::initializer_list<Cell> values) {
    for (Cell value : values)
      machine.cells[at++] = value;
  }
};

#endif  // VELDRIN_TESTS_MACHINE_MACHINE_FIXTURE_H_
