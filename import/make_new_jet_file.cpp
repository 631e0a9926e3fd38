// The Import command: butMakeJet_Click, MakeNewJetFile and the two copy
// routines it chooses between. Import does nothing yet.
#include "app/frm_varnoq.h"

namespace varnoq::app {

// TODO(issue: import command): confirm an existing NewJet.mdb, create it and
// report success.
void frmVarnoq::butMakeJet_Click() {}

// TODO(issue: import command): create NewJet.mdb into dbNewJet and run the
// chosen copy routine.
int16_t frmVarnoq::MakeNewJetFile() { return kFalse; }

// TODO(issue: import command): one empty table per text table.
int16_t frmVarnoq::FillStructureOnly() { return kFalse; }

// TODO(issue: import command): link every text table into a temporary
// database and copy its rows into NewJet.mdb.
int16_t frmVarnoq::FillStructureAndData() { return kFalse; }

}  // namespace varnoq::app
