import { render } from "solid-js/web";
import { listenUiLocaleChanges } from "../i18n/locale";
import { uiLocale } from "../i18n/translate";
import { hasNativeShell, listen } from "../native/bridge";
import { listenSkinChanges, loadSkin } from "../features/appearance/skin.store";
// Their synced keys are registered before the client-state sync starts.
import "../features/appearance/transitionPrefs.store";
import "../features/appearance/companions.store";
import { AppRoot } from "./AppRoot";
import { linkFeatures } from "./links";
import { windowMode, type WindowMode } from "./windowMode";

export const DEFAULT_SKIN = "old";

export interface StartedPage {
  mode: WindowMode;
  /** Unmounts the root; absent when nothing was mounted. */
  dispose?: () => void;
}

/** Starts the page: role, document attributes, then the root of the role. */
export function startPage(doc: Document = document): StartedPage {
  const mode = windowMode(doc.location?.search ?? "");
  const html = doc.documentElement;
  if (mode === "overlay") html.setAttribute("data-kavo-mode", "overlay");
  html.setAttribute("data-skin", loadSkin());
  listenSkinChanges();
  html.lang = uiLocale();
  listenUiLocaleChanges({ hasNativeShell, listen: (event, handler) => listen(event, handler) });
  linkFeatures();

  const root = doc.getElementById("root");
  if (!root) return { mode };
  const dispose = render(() => <AppRoot mode={mode} />, root);
  return { mode, dispose };
}
