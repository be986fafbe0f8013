/*
 * Runs the installed tool through the shell, turns its text output into a tag map and looks single
 * values up in that map.
 */
#include "support/RavTestExiftool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/RavTestImageFiles.h"

bool RavTestExiftool(const std::string& path, RavTestExiftoolTags& tags) {
  tags.clear();
  if (RavTestRun("command -v exiftool >/dev/null 2>&1") != 0) {
    ADD_FAILURE() << "exiftool is not installed (scripts/setup.sh installs libimage-exiftool-perl)";
    return false;
  }
  // Error output is captured with the tags, so the failure message can show it.
  std::string out;
  if (RavTestRun("exiftool -a -u -G1 -n -args '" + path + "' 2>&1", &out) != 0) {
    ADD_FAILURE() << "exiftool failed on " << path << ":\n" << out;
    return false;
  }
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Lines read "-Group:Name=value".
    if (line.size() < 2 || line[0] != '-') continue;
    // Only the first equals sign splits: "-IFD0:Make=A=B" gives key "IFD0:Make" and value "A=B".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    tags[line.substr(1, eq - 1)].push_back(line.substr(eq + 1));
  }
  return true;
}

std::string RavTestExiftoolValue(const RavTestExiftoolTags& tags, const std::string& key) {
  const auto it = tags.find(key);
  return it == tags.end() || it->second.empty() ? "<none>" : it->second.front();
}
