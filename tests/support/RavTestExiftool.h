// Reads a file's metadata with the installed exiftool ("-a -u -G1 -n -args":
// every tag, unknown ones included, with its group and numeric value) into
// a map from "Group:Name" to the value texts in the order listed.  Fails the
// calling test when the tool is missing or cannot read the file.
#pragma once

#include <map>
#include <string>
#include <vector>

using RavTestExiftoolTags = std::map<std::string, std::vector<std::string>>;

// False (and a test failure) when exiftool is missing or exits with an error.
bool RavTestExiftool(const std::string& path, RavTestExiftoolTags& tags);

// The first value of "Group:Name", or "<none>".
std::string RavTestExiftoolValue(const RavTestExiftoolTags& tags, const std::string& key);
