// The dialog that chooses a game's picture per role: a catalogue image, the user's own image,
// or the automatic choice.
import "./gameArt.css";
import { createComputed, createMemo, createSignal, For, Show, type JSX } from "solid-js";
import { translate, type TranslationKey } from "../../i18n/translate";
import { localFileUrl } from "../../native/commands/visuals";
import { Button, SectionLabel } from "../../ui/controls";
import { Icon } from "../../ui/icons";
import { Modal } from "../../ui/Modal";
import { customVisualUrl, getCustomVisual, isCustomOverride, markCustomImageFailed, markCustomImageLoaded } from "../games/customVisuals.store";
import { ART_ROLES, type ArtGame, type ArtRole } from "./gameArt";
import {
  candidateChoice,
  candidateLabel,
  candidateTitle,
  listVisualCandidates,
  selectedCandidateKey,
  type CandidateChoice,
  type VisualCandidate,
} from "./visualCandidates";

export type PickerGame = ArtGame & { name: string };

export interface VisualsPickerProps {
  /** The picker is open while a game is given. */
  game: PickerGame | null | undefined;
  onClose: () => void;
  onSelectCandidate: (gameId: string, role: ArtRole, choice: CandidateChoice) => void;
  onResetRole: (gameId: string, role: ArtRole) => void;
  onSelectCustom: (gameId: string, role: ArtRole) => void;
  onAddCustom: (gameId: string, role: ArtRole) => Promise<unknown> | void;
  onRemoveCustom: (gameId: string, role: ArtRole) => Promise<unknown> | void;
}

const ROLE_KEYS: Record<ArtRole, TranslationKey> = {
  icon: "hub.visuals.role.icon",
  cover: "hub.visuals.role.cover",
  background: "hub.visuals.role.background",
};

const fileName = (path: string) => path.split(/[\\/]/).filter((p) => p !== "").pop() ?? path;

export function VisualsPicker(props: VisualsPickerProps): JSX.Element {
  const [role, setRole] = createSignal<ArtRole>("icon");
  const [adding, setAdding] = createSignal(false);
  let lastGameId: string | undefined;
  createComputed(() => {
    const id = props.game?.id;
    if (id !== undefined && id !== lastGameId) {
      lastGameId = id;
      setRole("icon");
    }
  });

  const add = (id: string, r: ArtRole) => {
    if (adding()) return;
    setAdding(true);
    void Promise.resolve()
      .then(() => props.onAddCustom(id, r))
      .catch(() => {})
      .finally(() => setAdding(false));
  };

  // A dialog per game: opening it for another game focuses its (first) role tab again.
  return (
    <Show when={props.game?.id} keyed>
      {(_id) => (
        <PickerDialog
          game={() => props.game}
          role={role()}
          setRole={setRole}
          adding={adding()}
          add={add}
          actions={props}
        />
      )}
    </Show>
  );
}

function PickerDialog(p: {
  game: () => PickerGame | null | undefined;
  role: ArtRole;
  setRole: (r: ArtRole) => void;
  adding: boolean;
  add: (id: string, role: ArtRole) => void;
  actions: VisualsPickerProps;
}): JSX.Element {
  // The last game given: the dialog may outlive its game by a tick while it closes.
  const game = createMemo<PickerGame>((prev) => p.game() ?? prev, p.game()!);
  const id = () => game().id;
  const override = () => game().visualOverrides?.[p.role];
  const candidates = createMemo(() => listVisualCandidates(game(), p.role));
  const selectedKey = createMemo(() => selectedCandidateKey(candidates(), override()));
  const custom = () => getCustomVisual(id(), p.role);
  const customUrl = () => customVisualUrl(id(), p.role);
  // Marked broken: the copy converts to an address but failed to load.
  const missing = () => {
    const c = custom();
    return c !== undefined && localFileUrl(c.path) !== null && customUrl() === undefined;
  };
  const customIsCurrent = () => isCustomOverride(override());

  const Tile = (t: { c: VisualCandidate }) => {
    const selected = () => selectedKey() === t.c.key;
    return (
      <button
        type="button"
        class="visuals-tile"
        classList={{
          "is-selected": selected(),
          "is-wide": p.role === "background" && (t.c.roleLabel === "Artwork" || t.c.roleLabel === "Screenshot"),
          "is-contained": t.c.isLogo || t.c.alphaChannel === true,
        }}
        aria-pressed={selected()}
        title={candidateTitle(t.c)}
        data-key={t.c.key}
        onClick={() => p.actions.onSelectCandidate(id(), p.role, candidateChoice(t.c))}
      >
        <span class="visuals-tile__thumb">
          <img src={t.c.src} srcset={t.c.srcset} alt="" />
        </span>
        <span class="visuals-tile__name">{candidateLabel(t.c)}</span>
        <span class="visuals-tile__state">
          {selected() ? translate(override() ? "hub.visuals.state.current" : "hub.visuals.state.auto") : t.c.sourceLabel}
        </span>
      </button>
    );
  };

  return (
    <Modal
      class="visuals-picker"
      backdropClass="visuals-picker-backdrop"
      aria-label={translate("hub.visuals.picker.aria", { game: game().name })}
      initialFocus='[role="tab"][aria-selected="true"]'
      onClose={() => p.actions.onClose()}
    >
      <header class="visuals-picker__header">
        <div class="visuals-picker__heading">
          <SectionLabel>{translate("hub.visuals.picker.section_label")}</SectionLabel>
          <h2 class="visuals-picker__name">{game().name}</h2>
        </div>
        <button
          type="button"
          class="visuals-picker__close"
          aria-label={translate("hub.visuals.picker.close.aria")}
          title={translate("hub.visuals.picker.close.title")}
          onClick={() => p.actions.onClose()}
        >
          <Icon name="close" />
        </button>
      </header>
      <div class="visuals-picker__toolbar">
        <div class="visuals-picker__roles" role="tablist" aria-label={translate("hub.visuals.picker.roles.aria")}>
          <For each={ART_ROLES}>
            {(r) => (
              <button
                type="button"
                role="tab"
                class="visuals-picker__role"
                classList={{ "is-active": p.role === r }}
                aria-selected={p.role === r}
                data-role={r}
                onClick={() => p.setRole(r)}
              >
                {translate(ROLE_KEYS[r])}
              </button>
            )}
          </For>
        </div>
        <div class="visuals-picker__actions">
          <Button variant="ghost" size="sm" class="visuals-picker__reset" disabled={!override()} onClick={() => p.actions.onResetRole(id(), p.role)}>
            {translate("hub.visuals.picker.reset")}
          </Button>
          <Button variant="secondary" size="sm" class="visuals-picker__add" icon={<Icon name="plus" />} disabled={p.adding} onClick={() => p.add(id(), p.role)}>
            {translate("hub.visuals.picker.add_custom")}
          </Button>
        </div>
      </div>
      <Show when={candidates().length > 0 || custom()} fallback={<p class="visuals-picker__empty">{translate("hub.visuals.picker.empty")}</p>}>
        <div class="visuals-picker__tiles">
          <Show when={custom()}>
            {(c) => (
              <div class="visuals-tile-custom" classList={{ "is-missing": missing(), "is-selected": customIsCurrent() }}>
                <button
                  type="button"
                  class="visuals-tile visuals-tile--custom"
                  classList={{ "is-selected": customIsCurrent(), "is-wide": p.role === "background" }}
                  title={translate(missing() ? "hub.visuals.custom.missing_title" : "hub.visuals.custom.title", { path: c().path })}
                  disabled={missing()}
                  onClick={() => p.actions.onSelectCustom(id(), p.role)}
                >
                  <span class="visuals-tile__thumb">
                    <Show when={customUrl()}>
                      {(url) => (
                        <img
                          src={url()}
                          alt=""
                          onLoad={() => markCustomImageLoaded(id(), url())}
                          onError={() => markCustomImageFailed(id(), url())}
                        />
                      )}
                    </Show>
                  </span>
                  <span class="visuals-tile__name">{translate("hub.visuals.custom.name")}</span>
                  <span class="visuals-tile__state">
                    {missing()
                      ? translate("hub.visuals.custom.missing")
                      : customIsCurrent()
                        ? translate("hub.visuals.state.current")
                        : fileName(c().path)}
                  </span>
                </button>
                <button
                  type="button"
                  class="visuals-tile-custom__remove"
                  aria-label={translate("hub.visuals.custom.remove.aria")}
                  title={translate("hub.visuals.custom.remove.title")}
                  onClick={() => void Promise.resolve(p.actions.onRemoveCustom(id(), p.role)).catch(() => {})}
                >
                  <Icon name="close" size={12} />
                </button>
              </div>
            )}
          </Show>
          <For each={candidates()}>{(c) => <Tile c={c} />}</For>
        </div>
      </Show>
    </Modal>
  );
}
