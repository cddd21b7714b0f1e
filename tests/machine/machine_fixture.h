#ifndef VELDRIN_TESTS_MACHINE_MACHINE_FIXTURE_H_
#define VELDRIN_TESTS_MACHINE_MACHINE_FIXTURE_H_

#include <gtest/gtest.h>

#include <initializer_list>

#include "machine/cell_machine.h"

// Every test starts from a cleared store with the trace off.
class MachineTest : public testing::Test {
 protected:
  void SetUp() override {
    machine.Clear();
    machine.debugMode = false;
  }
  void TearDown() override { machine.Clear(); }

  // Stores `values` from cell `at` upwards.
  static void Load(int32_t at, std::initializer_list<Cell> values) {
    for (Cell value : values)
      machine.cells[at++] = value;
  }
};

#endif  // VELDRIN_TESTS_MACHINE_MACHINE_FIXTURE_H_
