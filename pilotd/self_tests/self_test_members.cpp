// The members, area by area.
#include "pilotd/self_tests/self_test_members.h"

#include "pilotd/self_tests/confinement_members.h"
#include "pilotd/self_tests/element_members.h"
#include "pilotd/self_tests/focus_members.h"
#include "pilotd/self_tests/page_members.h"
#include "pilotd/self_tests/press_members.h"
#include "pilotd/self_tests/service_members.h"
#include "pilotd/self_tests/snapshot_members.h"
#include "pilotd/self_tests/typing_members.h"

namespace pilotd {

// Rows are added whatever the self-test setting is, since the gate applies when a request is
// answered. A new area needs its own call here, or its ops stay unknown. The context must outlive
// the rows, as some handlers point into it.
void registerSelfTestMembers(HelperContext& context) {
  registerServiceMembers(context);
  registerConfinementMembers(context);
  registerFocusMembers(context);
  registerPageMembers(context);
  registerSnapshotMembers(context);
  registerPressMembers(context);
  registerElementMembers(context);
  registerTypingMembers(context);
}

}  // namespace pilotd
