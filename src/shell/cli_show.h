// `drelko show`: what an entry holds, said or drawn to a PNG.
#pragma once

#include <string>
#include <vector>

// The show command's arguments (after "show"). Returns the exit status.
int ShowEntry(const std::vector<std::string> &args);
