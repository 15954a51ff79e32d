// The subsystems of pilotd, put together.
#include "pilotd/helper_assembly.h"

#include <memory>

#include "pilotd/accessibility/ax_ops.h"
#include "pilotd/capture/browser_page_reader.h"
#include "pilotd/capture/capture_ops.h"
#include "pilotd/confinement/app_ops.h"
#include "pilotd/confinement/focus_guard.h"
#include "pilotd/consent/consent_ops.h"
#include "pilotd/preview/preview_ops.h"
#include "pilotd/self_test_ops.h"
#include "pilotd/service/service_ops.h"

namespace pilotd {

orv::json::Value probeContributions() {
  orv::json::Value facts = confinementProbeFacts();
  facts.update(previewProbeFacts());
  facts.update(consentProbeFacts());
  return facts;
}

void assembleHelper(HelperContext& context) {
  installUserInputWatch(context);
  context.browsers = std::make_shared<BrowserPageReader>(context.desktop, context.currentURLPolicy);

  registerServiceOps(context, probeContributions());
  registerAXOps(context, std::make_shared<SnapshotStore>());
  registerAppOps(context);
  registerCaptureOps(context);
  registerPreviewOps(context);
  registerConsentOps(context);
  registerSelfTestOps(context);
}

}  // namespace pilotd
