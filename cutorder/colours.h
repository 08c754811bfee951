#pragma once
// Colour words: every screen of the cut-order program chooses its colours by name.

#include <string_view>

/// Sets the console colours to the word's palette index on background 8. An unknown
/// word clears the screen and writes "Λάθος 1 στο tirva/zhroma" on row 1 (not fatal).
void zhroma(std::string_view colour_word);
