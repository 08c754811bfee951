#pragma once
// Record operations that only the tests and the fuzz targets use. The programs close
// each channel they opened (and every channel only quietly, in the fatal report and at
// a program start), and write records from views of their fields; a test wants to close
// whatever it left open and to write texts it holds as strings. Production code never
// includes this.

#include <span>
#include <string>

/// Closes every open channel, all of them even when one fails; the first failure is
/// thrown after the last channel is closed.
void close_file();

/// write_record of texts held as strings: the same bytes and the same failures as the
/// record of the same texts as views.
void write_record(int channel, std::span<const std::string> fields);
