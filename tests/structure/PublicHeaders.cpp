// The public headers as an application includes them: this file is compiled
// with -Wall -Wextra -Wpedantic -Werror in every build, so a header that
// warns in an application's build fails ours first.
#include <conlink/Conlink.h>
#include <conlink/ConlinkDiscovery.h>
#include <conlink/ConlinkPresence.h>
#include <conlink/ConlinkUtil.h>
#include <platform/Clock.h>
#include <platform/Registry.h>
#include <vornik/OposConstants.h>
#include <vornik/OposControl.h>

int vornikPublicHeadersCompile() { return vornik::opos::OPOS_SUCCESS; }
