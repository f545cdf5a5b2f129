// The hub navigation's update button: shown while an update is available, downloading
// or installing; a click on an available one installs it.
import { Show } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icons } from "../../ui/icons";
import { installUpdate, updateStatus, type UpdateStatus } from "./updates.store";

/** The button's label for a phase, or null when the button is hidden. */
export function updateIndicatorLabel(status: UpdateStatus): string | null {
  switch (status.phase) {
    case "available":
      return translate("hub.update.available", { version: status.version });
    case "downloading":
      return status.progress === null
        ? translate("hub.update.downloading")
        : translate("hub.update.downloading_pct", { percent: status.progress });
    case "installing":
      return translate("hub.update.installing");
    default:
      return null;
  }
}

export function UpdateIndicator() {
  const available = () => {
    const s = updateStatus();
    return s.phase === "available" ? s : null;
  };
  const tooltip = () => {
    const s = available();
    return s ? (s.notes ?? translate("hub.update.available.title")) : undefined;
  };
  return (
    <Show when={updateIndicatorLabel(updateStatus())}>
      {(label) => (
        <button
          type="button"
          class="concept-nav-item kavo-update-indicator"
          aria-live="polite"
          aria-label={label()}
          title={tooltip()}
          disabled={!available()}
          onClick={() => void installUpdate()}
        >
          <Icons.refresh size={15} style={{ color: "var(--k-accent)" }} aria-hidden="true" />
          <span>{label()}</span>
        </button>
      )}
    </Show>
  );
}
