// The constructor that reads the start text from the multi-language texts. It lives apart so
// that a program that passes the text itself (the benchmark) does not link the texts and,
// with them, the XML parser: about 0.2 MiB of resident memory, which the benchmark measures.
#include "config/MultiLang.h"
#include "install/UncompressThread.h"

UncompressThread::UncompressThread(const std::vector<wxString>& archives, wxEvtHandler* window,
                                   Thread** slot, wxCriticalSection* lock, const MultiLang* texts)
    : UncompressThread(archives, window, slot, lock,
                       texts != nullptr ? texts->GetText("S_UNCOMPRESSING") : wxString()) {}
