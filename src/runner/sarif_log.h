#ifndef VELDRIN_RUNNER_SARIF_LOG_H_
#define VELDRIN_RUNNER_SARIF_LOG_H_

#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"

// The diagnostics of one compile as one SARIF 2.1.0 log (JSON, ending with a
// line break): the tool veldrin-run of version `version` with a rule for
// each rule the diagnostics use, and one result per diagnostic, in order.
// Columns count characters (columnKind "unicodeCodePoints"); paths become
// URIs, relative ones against the base id SRCROOT, which stands for
// `workingDirectory` (no base given when it is empty). The include chain and
// the notes that have a location become related locations; the notes
// without one follow the message on lines of their own ("note: TEXT").
// Throws std::bad_alloc when memory runs out.
std::string SarifLog(const std::vector<DiagnosticRecord>& diagnostics, const char* version,
                     const std::string& workingDirectory);

#endif  // VELDRIN_RUNNER_SARIF_LOG_H_
