#pragma once

// The filter dialog of the receipt window (entry dates, issue dates and
// operation types; fetches the invoices). Declared here; the dialog itself
// is built on host::FilterDialogBase.
class TfrmFiltroRecebRemes;
