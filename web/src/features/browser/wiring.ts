// Hooks the browser into its neighbours: the control frames and turns of the voice feature,
// the synchronised keys, and the hub's paneSuppressed signal.
import { linkController } from "../voice/controller";
import { linkProtocol } from "../voice/protocol";
import { registerSyncedKey } from "../sync/clientState.store";
import { askRodeOnTurn, handleBrowserFrame, listenAgentBrowser, pendingAskForFrames } from "./agentBrowser";
import { browserPolicySyncAdapter, linkBrowser, sessionBrowserSyncAdapter, type BrowserLinks } from "./browser.store";
import { BROWSER_PERMISSIONS_KEY } from "./policy";
import { SESSION_BROWSER_KEY } from "./tabs";

export function linkBrowserFeature(links: Pick<BrowserLinks, "notifyLocalChange" | "paneSuppressed">): void {
  linkBrowser(links);
  registerSyncedKey(BROWSER_PERMISSIONS_KEY, browserPolicySyncAdapter);
  registerSyncedKey(SESSION_BROWSER_KEY, sessionBrowserSyncAdapter);
  linkProtocol({ pendingAskForFrames, askRodeOnTurn, browserFrame: handleBrowserFrame });
  linkController({ pendingAskForFrames, askRodeOnTurn });
  void listenAgentBrowser();
}
