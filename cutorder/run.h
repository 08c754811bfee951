#pragma once
// The cut-order program from start to hand-over.

/// Reads the root from path.dat and takes the installation's lock ("Permission denied"
/// while another run holds it), draws the frame, prepares and shows the profile list,
/// puts the chosen entry's cuts first when it is not first already, and starts root +
/// "lumorax.exe" when the parameter lumora is exactly "1", else root + "vintor.exe".
/// Never returns normally: it ends in a program start or with a BasicError.
void run_cut_order();
