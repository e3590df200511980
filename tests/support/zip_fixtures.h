// SPDX-License-Identifier: GPL-3.0-or-later
// ZIP archives made by Python's zipfile for the tests of the archive reader and the updater.
#pragma once

#include "tests/support/test_support.h"

#include <string>

namespace pm::test {

// Writes the archive at path with Python's zipfile: statements run with `z`, the archive open for
// writing, and the module `zipfile`. False (output set) when python3 failed.
inline bool makePythonZip(const std::string& path, const std::string& statements,
                          std::string* output = nullptr) {
  const std::string script =
      "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" + statements + "\nz.close()\n";
  std::string out;
  const bool ok = run({"python3", "-c", script, path}, &out) == 0;
  if (output) *output = out;
  return ok;
}

// The statements that add one entry with an explicit Unix mode (a Python expression such as
// "0o100755"; the type bits say file, folder or link): name and data are Python expressions.
inline std::string zipEntry(const std::string& name, const std::string& data, const std::string& mode,
                            bool deflate = false) {
  return "i = zipfile.ZipInfo(" + name + ")\ni.create_system = 3\ni.external_attr = " + mode +
         " << 16\ni.compress_type = " + (deflate ? "zipfile.ZIP_DEFLATED" : "zipfile.ZIP_STORED") +
         "\nz.writestr(i, " + data + ")\n";
}

// The statements that add an entry as an MS-DOS tool stores it: no Unix attributes.
inline std::string zipDosEntry(const std::string& name, const std::string& data) {
  return "i = zipfile.ZipInfo(" + name + ")\ni.create_system = 0\ni.external_attr = 0x20\nz.writestr(i, " +
         data + ")\n";
}

} // namespace pm::test
