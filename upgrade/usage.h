#pragma once
// What `ELVOR038 --help` prints.

#include <string_view>

std::string_view upgrade_usage();
