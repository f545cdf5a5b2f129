// Imports a companion from one image per state or from one Rive/Lottie file, or
// edits an imported one.
import { createSignal, For, onCleanup, Show, type JSX } from "solid-js";
import type { TranslationKey } from "../../i18n/en";
import { translate as t } from "../../i18n/translate";
import { Modal } from "../../ui/Modal";
import type { CompanionState, OverlayVisuals, VisualDescriptor } from "../companion/visuals";
import {
  addCompanion,
  nextImportedCompanionId,
  updateCompanion,
  type CompanionEntry,
} from "./companions.store";
import {
  characterKindOfFile,
  checkCompanionFile,
  COMPANION_FILE_MAX_MB,
  imageKindOfFile,
  readVisual,
} from "./companionFiles";
import "./appearance.css";

export const IMPORT_STATES: readonly CompanionState[] = ["idle", "listening", "thinking", "speaking", "muted", "error"];

type ImportType = "a" | "b";
type DialogError = "bad_file" | "too_large" | "no_file" | null;

export interface ImportCompanionDialogProps {
  /** The imported entry to edit; a new companion without it. */
  entry?: CompanionEntry;
  onClose: () => void;
  /** The id of the added or edited companion. */
  onDone: (id: string) => void;
}

const ERROR_KEY: Record<Exclude<DialogError, null>, TranslationKey> = {
  bad_file: "agents.companion.import.error.bad_file",
  too_large: "agents.companion.import.error.too_large",
  no_file: "agents.companion.import.error.no_file",
};

function existingImage(entry: CompanionEntry | undefined, state: string): string | undefined {
  const v = entry?.overlayVisuals?.[state];
  if (!v) return undefined;
  return "variants" in v ? v.variants[0]?.ref : v.ref;
}

function objectUrl(file: File): string | undefined {
  return typeof URL.createObjectURL === "function" ? URL.createObjectURL(file) : undefined;
}

function revoke(url: string | undefined): void {
  if (url && typeof URL.revokeObjectURL === "function") URL.revokeObjectURL(url);
}

export function ImportCompanionDialog(props: ImportCompanionDialogProps): JSX.Element {
  const editing = () => props.entry !== undefined;
  const [name, setName] = createSignal(props.entry?.name ?? "");
  const [nameError, setNameError] = createSignal(false);
  const [type, setType] = createSignal<ImportType>(props.entry?.kind === "imported-character" ? "b" : "a");
  const [images, setImages] = createSignal<Partial<Record<CompanionState, { file: File; kind: string; preview?: string }>>>({});
  const [character, setCharacter] = createSignal<{ file: File; kind: "rive" | "lottie" } | null>(null);
  const [error, setError] = createSignal<DialogError>(null);
  const [saving, setSaving] = createSignal(false);

  onCleanup(() => {
    for (const slot of Object.values(images())) revoke(slot?.preview);
  });

  const pickImage = (state: CompanionState, file: File | undefined) => {
    if (!file) return;
    const check = checkCompanionFile(file, imageKindOfFile);
    if (!check.ok) return setError(check.error);
    setError(null);
    revoke(images()[state]?.preview);
    setImages((all) => ({ ...all, [state]: { file, kind: check.kind, preview: objectUrl(file) } }));
  };

  const pickCharacter = (file: File | undefined) => {
    if (!file) return;
    const check = checkCompanionFile(file, characterKindOfFile);
    if (!check.ok) return setError(check.error);
    setError(null);
    setCharacter({ file, kind: check.kind });
  };

  const save = async () => {
    if (saving()) return;
    const trimmed = name().trim();
    if (trimmed === "") {
      setNameError(true);
      return;
    }
    setSaving(true);
    try {
      const id = type() === "a" ? await saveImages(trimmed) : await saveCharacter(trimmed);
      if (id) props.onDone(id);
    } catch {
      setError("bad_file");
    } finally {
      setSaving(false);
    }
  };

  const saveImages = async (trimmed: string): Promise<string | null> => {
    const picked = images();
    const hasExisting = IMPORT_STATES.some((s) => existingImage(props.entry, s));
    if (Object.keys(picked).length === 0 && !hasExisting) {
      setError("no_file");
      return null;
    }
    const visuals: OverlayVisuals = { ...(props.entry?.overlayVisuals ?? {}) };
    for (const state of IMPORT_STATES) {
      const slot = picked[state];
      if (slot) visuals[state] = await readVisual(slot.file, slot.kind as VisualDescriptor["kind"]);
    }
    if (Object.keys(visuals).length === 0) {
      setError("bad_file");
      return null;
    }
    if (props.entry) {
      updateCompanion(props.entry.id, { name: trimmed, overlayVisuals: visuals });
      return props.entry.id;
    }
    const id = nextImportedCompanionId();
    addCompanion({ id, name: trimmed, kind: "imported-images", overlayVisuals: visuals });
    return id;
  };

  const saveCharacter = async (trimmed: string): Promise<string | null> => {
    const picked = character();
    if (!picked) {
      if (props.entry) {
        updateCompanion(props.entry.id, { name: trimmed });
        return props.entry.id;
      }
      setError("no_file");
      return null;
    }
    const visual = await readVisual(picked.file, picked.kind);
    if (props.entry) {
      updateCompanion(props.entry.id, { name: trimmed, characterVisual: visual });
      return props.entry.id;
    }
    const id = nextImportedCompanionId();
    addCompanion({ id, name: trimmed, kind: "imported-character", characterVisual: visual });
    return id;
  };

  const cancel = () => {
    if (!saving()) props.onClose();
  };

  const title = () => t(editing() ? "agents.companion.import.modal.edit_title" : "agents.companion.import.modal.title");

  return (
    <Modal
      onClose={cancel}
      backdropClass="import-companion-modal-backdrop"
      class="import-companion-modal"
      aria-label={title()}
      initialFocus="input[name=companion-name]"
    >
      <header class="import-companion-head">
        <h2>{title()}</h2>
        <button type="button" aria-label={t("agents.companion.import.close.aria")} onClick={cancel}>
          ×
        </button>
      </header>
      <label class="appearance-row">
        <span class="appearance-row-label">{t("agents.companion.import.name.label")}</span>
        <input
          name="companion-name"
          maxLength={40}
          class={nameError() ? "is-error" : undefined}
          aria-invalid={nameError()}
          placeholder={t("agents.companion.import.name.placeholder")}
          value={name()}
          onInput={(e) => {
            setName(e.currentTarget.value);
            setNameError(false);
          }}
        />
        <Show when={nameError()}>
          <span class="import-companion-error" role="alert">
            {t("agents.companion.import.error.no_name")}
          </span>
        </Show>
      </label>
      <Show when={!editing()}>
        <div class="appearance-row" role="radiogroup" aria-label={t("agents.companion.import.type.label")}>
          <span class="appearance-row-label">{t("agents.companion.import.type.label")}</span>
          <For each={["a", "b"] as const}>
            {(value) => (
              <button
                type="button"
                role="radio"
                data-import-type={value}
                aria-checked={type() === value}
                class={type() === value ? "appearance-option is-active" : "appearance-option"}
                onClick={() => {
                  setType(value);
                  setError(null);
                }}
              >
                <span>{t(`agents.companion.import.type.${value}.label` as TranslationKey)}</span>
                <span class="appearance-row-hint">{t(`agents.companion.import.type.${value}.description` as TranslationKey)}</span>
              </button>
            )}
          </For>
        </div>
      </Show>
      <Show
        when={type() === "a"}
        fallback={
          <label class="appearance-row">
            <span class="appearance-row-label">{t("agents.companion.import.file.label")}</span>
            <input
              type="file"
              data-character-file=""
              accept=".riv,.lottie,.json"
              onChange={(e) => pickCharacter(e.currentTarget.files?.[0])}
            />
            <span class="appearance-row-hint">{character()?.file.name ?? t("agents.companion.import.file.hint")}</span>
          </label>
        }
      >
        <div class="import-companion-slots">
          <For each={IMPORT_STATES}>
            {(state) => {
              const preview = () => images()[state]?.preview ?? existingImage(props.entry, state);
              return (
                <label class="import-companion-slot" data-state-slot={state}>
                  <span>{t(`agents.overlay.state.${state}` as TranslationKey)}</span>
                  <Show when={preview()} fallback={<span class="import-companion-preview" />}>
                    {(src) => <img class="import-companion-preview" src={src()} alt="" />}
                  </Show>
                  <input
                    type="file"
                    accept="image/png,image/webp,image/gif,.png,.webp,.gif"
                    onChange={(e) => pickImage(state, e.currentTarget.files?.[0])}
                  />
                </label>
              );
            }}
          </For>
        </div>
      </Show>
      <Show when={error()}>
        {(e) => (
          <div class="import-companion-error" role="alert">
            {t(ERROR_KEY[e()], { max: COMPANION_FILE_MAX_MB })}
          </div>
        )}
      </Show>
      <footer class="import-companion-actions">
        <button type="button" disabled={saving()} onClick={cancel}>
          {t("agents.companion.import.cancel")}
        </button>
        <button type="button" data-import-save="" disabled={saving()} onClick={() => void save()}>
          {saving()
            ? t("agents.companion.import.saving")
            : t(editing() ? "agents.companion.import.save" : "agents.companion.import.add")}
        </button>
      </footer>
    </Modal>
  );
}
