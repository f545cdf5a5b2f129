// How far the hotkeys reach: asked once a view mounts and followed while it lives, with
// the texts that tell the user when keys do not reach the app.
import { createSignal, onCleanup, onMount, type Accessor } from "solid-js";
import { translate as t } from "../../i18n/translate";
import { hotkeyGetStatus, listenHotkeyStatus, type HotkeyStatus } from "../../native/commands/hotkeys";

/** The status for the lifetime of the calling component; null until known. */
export function useHotkeyStatus(): Accessor<HotkeyStatus | null> {
  const [status, setStatus] = createSignal<HotkeyStatus | null>(null);
  onMount(() => {
    let live = true;
    let unlisten: (() => void) | undefined;
    listenHotkeyStatus((s) => setStatus(s)).then(
      (u) => (live ? (unlisten = u) : u()),
      () => {},
    );
    hotkeyGetStatus().then(
      (s) => {
        if (live && s) setStatus((known) => known ?? s);
      },
      () => {},
    );
    onCleanup(() => {
      live = false;
      unlisten?.();
    });
  });
  return status;
}

/** The settings' sentence: why the hotkeys are off, or that only X11 windows pass keys on. */
export function hotkeyStatusNotice(status: HotkeyStatus | null): string | null {
  if (!status) return null;
  if (status.reason === "no_display") return t("hotkeys.status.off.no_display");
  if (status.reason === "hook_failed") return t("hotkeys.status.off.hook_failed", { detail: status.detail });
  if (status.x11WindowsOnly) return t("hotkeys.status.x11_only");
  return null;
}

/** The overlay's hint in place of the combination while the hotkeys are off. */
export function hotkeyOffHint(status: HotkeyStatus | null): string | null {
  if (!status || status.working) return null;
  return status.reason === "no_display"
    ? t("popup.orb.tooltip.hotkeys_off.no_display")
    : t("popup.orb.tooltip.hotkeys_off.hook_failed");
}
