// The one record that every operation of the program shares. Nothing is
// passed between the operations except through it; it lives for the whole
// run, zeroed and empty at the start.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "application/roles.hpp"
#include "application/save_settings.hpp"

namespace talav {

// A numbered member counted from 1, as the program's design numbers fields
// and comets.
template <typename T, std::size_t N>
struct OneBased {
  std::array<T, N> items{};
  T& operator[](std::size_t n) { return items.at(n - 1); }
  const T& operator[](std::size_t n) const { return items.at(n - 1); }
};

using Number = std::int16_t;

struct ProgramState {
  Number menuRow = 0;                             // marker row 21..23, also the role code
  OneBased<std::string, kQuestionCount> labels;   // 29 characters each, for the chosen role
  OneBased<std::string, kQuestionCount> answers;  // 0..24 characters each
  std::string roleName;                           // first line of a saved application
  Number currentField = 0;                        // 1..kQuestionCount
  Number editing = 0;                             // 1 while the field editor runs
  std::string editBuffer;                         // 0..24 characters
  std::string previousText;                       // editBuffer before the last accepted key
  std::string typedChar;                          // the last accepted key
  Number previousLength = 0;                      // length of previousText
  OneBased<Number, 4> cometCol;                   // head columns; 0 and 81 only as start values
  OneBased<Number, 4> cometRow;                   // head rows 1..27
  Number repairColumn = 0;                        // tail column handed to the form repair
  SaveSettings save;                              // where saving files applications, set at start
  // What became of the applications of this run, for the run's report
  // (ProgramReport); the program never reads them.
  Number applicationsSaved = 0;
  Number applicationsRefused = 0;
  bool applicationBeingSaved = false;  // a complete form whose file is not yet whole
  std::string spooledAs;               // its spool file, once there, while "TÅLÅV.APP" is written
  Number applicationsOnlyInSpool = 0;  // saved in the spool, but "TÅLÅV.APP" failed (spoolSuffices)
  std::string applicationFileProblem;  // the stop message of the last such failure
};

}  // namespace talav
