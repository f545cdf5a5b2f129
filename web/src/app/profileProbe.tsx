// The profile menu, billing pieces and companion picker mounted on their own for the
// app's end-to-end tests, installed as `window.__KAVO_PROFILE_PROBE__` only in builds
// that sign in with the test provider; it also reads the flags they raise.
import { render } from "solid-js/web";
import { AUTH_PROVIDER, type AuthProvider } from "../config/buildSettings";
import { announceOverlayCompanion, shownCompanionId } from "../features/appearance/companions.store";
import { CompanionPicker } from "../features/appearance/CompanionPicker";
import { skin } from "../features/appearance/skin.store";
import { BalancePill } from "../features/billing/BalancePill";
import { UpgradeButton } from "../features/billing/UpgradeButton";
import { ProfileMenu } from "../features/profile/ProfileMenu";
import { paneSuppressed } from "./paneSuppressed.store";

export interface ProfileProbe {
  /** Mounts the balance pill, the upgrade button and the profile menu in a box of their own. */
  mountProfile(): void;
  /** Mounts the companion picker of an agent; each choice is announced to the overlay. */
  mountCompanionPicker(agentId: string): void;
  paneSuppressed(): boolean;
  skin(): string;
}

declare global {
  interface Window {
    __KAVO_PROFILE_PROBE__?: ProfileProbe;
  }
}

function box(doc: Document, id: string): HTMLElement {
  doc.getElementById(id)?.remove();
  const el = doc.createElement("div");
  el.id = id;
  el.style.cssText = "position:fixed;top:8px;right:8px;z-index:900;display:flex;gap:8px;align-items:center;";
  doc.body.appendChild(el);
  return el;
}

export function installProfileProbe(target: Window = window, provider: AuthProvider = AUTH_PROVIDER): (() => void) | undefined {
  if (provider !== "test") return undefined;
  const disposers: Array<() => void> = [];
  target.__KAVO_PROFILE_PROBE__ = {
    mountProfile: () => {
      disposers.push(
        render(
          () => (
            <>
              <BalancePill />
              <UpgradeButton />
              <ProfileMenu />
            </>
          ),
          box(target.document, "kavo-profile-probe"),
        ),
      );
    },
    mountCompanionPicker: (agentId) => {
      const el = box(target.document, "kavo-companion-probe");
      el.style.top = "auto";
      el.style.bottom = "8px";
      disposers.push(
        render(
          () => <CompanionPicker agentId={agentId} onChange={() => announceOverlayCompanion(agentId, shownCompanionId(agentId))} />,
          el,
        ),
      );
    },
    paneSuppressed: () => paneSuppressed(),
    skin: () => skin(),
  };
  return () => {
    for (const dispose of disposers.splice(0)) dispose();
    delete target.__KAVO_PROFILE_PROBE__;
  };
}
