#pragma once
// What `talvenor --help` prints.

#include <string_view>

std::string_view cut_order_usage();
