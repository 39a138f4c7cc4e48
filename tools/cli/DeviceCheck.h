// "test" and "status": a printer or drawer LDN tried through the OPOS control
// objects, as a POS application uses it, with every result code in words.
#pragma once

#include <ostream>
#include <string>

namespace vornik::cli {

// Opens, claims and enables the printer LDN, reports cover and paper, prints
// a short test receipt and cuts it. A drawer LDN is opened, claimed and
// enabled, its drawer kicked, and the drawer switch's state reported before
// and after the kick. 0 when every step succeeded (for a drawer: the printer
// reports it open after the kick).
int testLdn(const std::string& ldn, std::ostream& out);

// Reports cover and paper of a printer LDN and the drawer of every drawer LDN
// wired to it (for a drawer LDN: its drawer, then its printer). A drawer's
// state is the one the printer reports, waited for; a drawer another
// application has claimed is asked without a claim. 0 when the devices
// answered.
int statusLdn(const std::string& ldn, std::ostream& out);

}  // namespace vornik::cli
