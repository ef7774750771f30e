// The client peer's view of a dais's replicated process.
//
//   daisproc SID   answers "daisproc SID FORM END" for the dais process on
//                  the squid (END with every digit), or "daisproc SID none"
#include <cstdio>
#include <cstdlib>

#include "core/BaseProcess.h"
#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/squid.h"
#include "peerCommands.h"
#include "world/dais.h"

namespace {

peer::AddCommand daisProcess("daisproc", [](const peer::Words& w) {
    int sid = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    int form = isValidSid(sid) && !squidAt(sid)->isFree() ? findProcess(sid, daisProcessType, 0, 0) : 0;
    ProcessForm* pf = form ? processFormAt(form) : nullptr;
    DaisProcess* p = pf ? dynamic_cast<DaisProcess*>(pf->getProcess()) : nullptr;
    if (p)
        printf("daisproc %d %d %.17g\n", sid, form, p->endTime);
    else
        printf("daisproc %d none\n", sid);
    fflush(stdout);
});

}  // namespace
