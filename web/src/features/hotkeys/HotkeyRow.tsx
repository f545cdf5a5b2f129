// One action's row: its combination badge, the capture of a new combination
// from the page or the native hook, and the outcome of the submission.
import { createEffect, createMemo, createSignal, on, onCleanup, Show, type JSX } from "solid-js";
import { translate as t } from "../../i18n/translate";
import { listenHotkeyCapture } from "../../native/commands/hotkeys";
import type { Unlisten } from "../../native/bridge";
import {
  actionInfo,
  comboFromKeyEvent,
  comboFromMouseEvent,
  formatCombo,
  isBareKeyCombo,
  isValidCombo,
  type HotkeyAction,
} from "./hotkeyCombo";
import { hotkeyPrefs, submitCapturedCombo } from "./hotkeys.store";

export const SAVED_FLASH_MS = 600;

type RowState =
  | { mode: "idle" }
  | { mode: "capture"; combo: string | null; error: string | null }
  | { mode: "saved" };

export interface HotkeyRowProps {
  action: HotkeyAction;
  activeCapture: HotkeyAction | null;
  onActiveCapture(action: HotkeyAction | null): void;
}

export function HotkeyRow(props: HotkeyRowProps): JSX.Element {
  const info = actionInfo(props.action);
  const [state, setState] = createSignal<RowState>({ mode: "idle" });
  const capturing = createMemo(() => state().mode === "capture");
  const stored = () => hotkeyPrefs()[info.field];
  let badge: HTMLButtonElement | undefined;
  let savedTimer: ReturnType<typeof setTimeout> | undefined;
  let focusTimer: ReturnType<typeof setTimeout> | undefined;
  let submitting = false;

  const focusBadgeSoon = () => {
    clearTimeout(focusTimer);
    focusTimer = setTimeout(() => badge?.focus(), 0);
  };

  const start = () => {
    if (capturing()) return;
    clearTimeout(savedTimer);
    setState({ mode: "capture", combo: null, error: null });
    props.onActiveCapture(props.action);
  };

  const cancel = () => {
    if (!capturing()) return;
    setState({ mode: "idle" });
    props.onActiveCapture(null);
    focusBadgeSoon();
  };

  const submit = async (combo: string) => {
    // One submission at a time: a second one would restore the wrong combination on failure.
    if (submitting) return;
    submitting = true;
    let outcome;
    try {
      outcome = await submitCapturedCombo(props.action, combo);
    } finally {
      submitting = false;
    }
    if (!capturing()) return;
    switch (outcome.kind) {
      case "cancelled":
        cancel();
        return;
      case "conflict":
      case "failed":
        setState({ mode: "capture", combo, error: outcome.error });
        return;
      case "saved":
        setState({ mode: "saved" });
        props.onActiveCapture(null);
        focusBadgeSoon();
        savedTimer = setTimeout(() => setState({ mode: "idle" }), SAVED_FLASH_MS);
        return;
    }
  };

  const take = (combo: string | null) => {
    if (combo !== null && isValidCombo(combo)) void submit(combo);
  };

  // Another row started capturing.
  createEffect(
    on(
      () => props.activeCapture,
      (active) => {
        if (active !== props.action && capturing()) setState({ mode: "idle" });
      },
    ),
  );

  createEffect(() => {
    if (!capturing()) return;
    const swallow = (e: Event) => {
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    const onKeyDown = (e: KeyboardEvent) => {
      swallow(e);
      if (e.key === "Escape" || e.code === "Escape") {
        cancel();
        return;
      }
      const { combo, error } = comboFromKeyEvent(e);
      if (error === null) take(combo);
    };
    const onMouseDown = (e: MouseEvent) => {
      const { combo } = comboFromMouseEvent(e);
      if (combo === null) return;
      swallow(e);
      take(combo);
    };
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("keyup", swallow, true);
    document.addEventListener("mousedown", onMouseDown, true);

    let stopped = false;
    let unlisten: Unlisten | undefined;
    listenHotkeyCapture((combo) => {
      if (!capturing()) return;
      if (combo === "Escape") cancel();
      else take(combo);
    }).then(
      (u) => (stopped ? u() : (unlisten = u)),
      () => {},
    );

    onCleanup(() => {
      stopped = true;
      unlisten?.();
      document.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("keyup", swallow, true);
      document.removeEventListener("mousedown", onMouseDown, true);
    });
  });

  onCleanup(() => {
    clearTimeout(savedTimer);
    clearTimeout(focusTimer);
  });

  const label = () => t(info.label);
  const captureState = () => {
    const s = state();
    return s.mode === "capture" ? s : null;
  };
  const error = () => captureState()?.error ?? null;

  return (
    <div class="hotkey-row" classList={{ "is-capture": capturing() }} data-action={props.action}>
      <div class="hotkey-row-text">
        <div class="hotkey-row-label">{label()}</div>
        <Show when={error()} fallback={<div class="hotkey-row-helper">{t(info.helper)}</div>}>
          {(message) => (
            <div class="hotkey-row-error" role="alert">
              {message()}
            </div>
          )}
        </Show>
        <Show when={!capturing() && isBareKeyCombo(stored())}>
          <div class="hotkey-row-warning">{t("hotkeys.capture.warn.bareKey")}</div>
        </Show>
      </div>
      <Show
        when={captureState()}
        fallback={
          <button
            type="button"
            ref={badge}
            class="hotkey-badge"
            classList={{ "is-saved": state().mode === "saved" }}
            data-tooltip={t("hotkeys.combo.tooltip.editHint")}
            aria-label={t("hotkeys.combo.aria", {
              action: label(),
              combo: formatCombo(stored()),
              hint: t("hotkeys.combo.tooltip.editHint"),
            })}
            onDblClick={start}
            onKeyDown={(e) => {
              if (e.key !== "Enter" && e.key !== " " && e.code !== "Space") return;
              e.preventDefault();
              start();
            }}
          >
            {formatCombo(stored())}
          </button>
        }
      >
        {(s) => (
          <>
            <span class="hotkey-badge is-live" classList={{ "is-conflict": s().error !== null }} role="status" aria-live="polite">
              {s().combo !== null ? formatCombo(s().combo!) : t("hotkeys.capture.prompt")}
              <Show when={s().error !== null}>
                <span class="hotkey-conflict-mark" aria-hidden="true">
                  ⚠
                </span>
              </Show>
            </span>
            <button type="button" class="hotkey-cancel" aria-label={t("hotkeys.capture.cancel")} onClick={cancel}>
              ✕
            </button>
          </>
        )}
      </Show>
      <Show when={state().mode === "saved"}>
        <span class="hotkey-saved-flash" role="status" aria-label={t("hotkeys.saved.flash.ariaLabel")} />
      </Show>
    </div>
  );
}
