// The hotkeys section: one row per action, at most one capturing, and the
// native hook's capture mode kept in step with it.
import { createEffect, createSignal, For, onCleanup, Show, type JSX } from "solid-js";
import { translate as t } from "../../i18n/translate";
import { hotkeySetCapturing } from "../../native/commands/hotkeys";
import { HOTKEY_ACTIONS, type HotkeyAction } from "./hotkeyCombo";
import { hotkeyRemoteApplyError } from "./hotkeys.store";
import { hotkeyStatusNotice, useHotkeyStatus } from "./hotkeyStatus";
import { HotkeyRow } from "./HotkeyRow";

function setCapturing(capturing: boolean): void {
  hotkeySetCapturing(capturing).catch(() => {});
}

export function HotkeysSection(): JSX.Element {
  const [activeCapture, setActiveCapture] = createSignal<HotkeyAction | null>(null);
  const status = useHotkeyStatus();

  createEffect(() => setCapturing(activeCapture() !== null));
  onCleanup(() => setCapturing(false));

  return (
    <section class="hotkeys-section" aria-label={t("hotkeys.section.title")}>
      <h3 class="hotkeys-section-title">{t("hotkeys.section.title")}</h3>
      <Show when={hotkeyStatusNotice(status())}>
        {(notice) => (
          <div class="hotkeys-section-notice" role="status">
            {notice()}
          </div>
        )}
      </Show>
      <Show when={hotkeyRemoteApplyError()}>
        {(message) => (
          <div class="hotkeys-section-error" role="alert">
            {t("hotkeys.remote.error.applyFailed", { message: message() })}
          </div>
        )}
      </Show>
      <For each={HOTKEY_ACTIONS}>
        {(a) => <HotkeyRow action={a.action} activeCapture={activeCapture()} onActiveCapture={setActiveCapture} />}
      </For>
    </section>
  );
}
