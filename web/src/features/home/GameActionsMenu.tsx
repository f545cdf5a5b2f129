// A game's actions in a menu above the page: open its profile, start a session, favourite,
// and for the user's own games art, details, rename and delete; hide for any game.
import "./home.css";
import { createMemo, createSignal, onCleanup, onMount, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Popover } from "../../ui/Popover";
import { windowViewport } from "../../ui/menuKeys";
import { findLibraryEntryById } from "../games/gameLibrary.store";
import { MENU_DEFAULT_SIZE, MENU_MARGIN, measuredSize, placeActionsMenu, rectOf, type AnchorRect, type BoxSize } from "./menuPlacement";

/** The game hub's operations the menu calls. */
export interface GameMenuHub {
  toggleFavorite(id: string, name: string): void;
  canManageGame(id: string): boolean;
  openVisuals(id: string): void;
  refreshMetadata(id: string, name?: string): Promise<void>;
  metadataRefreshingId(): string | null;
  openRenameGame(game: { id: string }, anchor?: { left: number; bottom: number } | null): void;
  deleteGame(id: string, name: string): boolean;
  hideGame(id: string, name: string): void;
}

export interface GameMenuNav {
  openGameProfile(gameId: string): void;
  openWorkspaceForGame(from: string, gameId?: string | null): void;
}

export interface GameActionsMenuProps {
  game: { id: string; name: string };
  anchor: AnchorRect;
  /** The button the menu belongs to: while it is in the page its current place is the anchor. */
  anchorElement?: HTMLElement | null;
  /** The screen the session starts from ("home", "sidebar"). */
  from: string;
  hub: GameMenuHub;
  nav: GameMenuNav;
  onClose: () => void;
}

export function GameActionsMenu(props: GameActionsMenuProps): JSX.Element {
  const [confirming, setConfirming] = createSignal(false);
  const [size, setSize] = createSignal<BoxSize>(MENU_DEFAULT_SIZE);
  const [tick, setTick] = createSignal(0);
  let box: HTMLDivElement | undefined;

  const anchor = (): AnchorRect => (props.anchorElement?.isConnected ? rectOf(props.anchorElement) : props.anchor);
  const place = createMemo(() => {
    tick();
    return placeActionsMenu(anchor(), size(), windowViewport());
  });
  const replace = () => {
    setSize(measuredSize(box, MENU_DEFAULT_SIZE));
    setTick((n) => n + 1);
  };
  onMount(() => {
    queueMicrotask(replace);
    window.addEventListener("resize", replace);
    document.addEventListener("scroll", replace, true);
  });
  onCleanup(() => {
    window.removeEventListener("resize", replace);
    document.removeEventListener("scroll", replace, true);
  });

  const id = () => props.game.id;
  const favorite = () => findLibraryEntryById(id())?.favorite === true;
  const manageable = () => props.hub.canManageGame(id());
  const refreshing = () => props.hub.metadataRefreshingId() === id();
  // Closing may unmount whatever hands the menu its props: read them first.
  const closeThen = (action: (game: { id: string; name: string }, hub: GameMenuHub, nav: GameMenuNav, from: string) => void) => () => {
    const game = { id: props.game.id, name: props.game.name };
    const { hub, nav, from } = props;
    props.onClose();
    action(game, hub, nav, from);
  };
  const showConfirm = (on: boolean) => {
    setConfirming(on);
    box?.querySelector<HTMLElement>('[role="menuitem"]:not([disabled])')?.focus();
    queueMicrotask(replace);
  };

  const Item = (item: { label: string; onClick: () => void; destructive?: boolean; disabled?: boolean; testId?: string }) => (
    <button
      type="button"
      role="menuitem"
      class={`concept-context-menu__item${item.destructive ? " concept-context-menu__item--destructive" : ""}`}
      disabled={item.disabled}
      data-menu-item={item.testId}
      onClick={item.onClick}
    >
      <span>{item.label}</span>
    </button>
  );

  return (
    <Popover
      menu
      role="menu"
      class="concept-context-menu home-game-menu"
      aria-label={translate("hub.card.menu.aria")}
      data-game-menu={id()}
      anchor={{ x: place().left, y: place().top }}
      size={size()}
      margin={MENU_MARGIN}
      onClose={props.onClose}
      ref={(el) => (box = el)}
    >
      <Show
        when={!confirming()}
        fallback={
          <div class="concept-context-menu__confirm" role="group" aria-labelledby="home-game-delete-heading">
            <div id="home-game-delete-heading" class="concept-context-menu__confirm-heading">
              {translate("hub.card.menu.delete.confirm_title")}
            </div>
            <p class="concept-context-menu__confirm-warning">{translate("hub.card.menu.delete.confirm_body")}</p>
            <div class="concept-context-menu__confirm-actions">
              <Item label={translate("hub.card.menu.delete.cancel")} testId="delete-cancel" onClick={() => showConfirm(false)} />
              <Item
                destructive
                label={translate("hub.card.menu.delete.confirm")}
                testId="delete-confirm"
                onClick={closeThen((game, hub) => hub.deleteGame(game.id, game.name))}
              />
            </div>
          </div>
        }
      >
        <Item label={translate("hub.card.menu.open_profile")} testId="open-profile" onClick={closeThen((game, _hub, nav) => nav.openGameProfile(game.id))} />
        <Item
          label={translate("hub.game.action.start_session")}
          testId="start-session"
          onClick={closeThen((game, _hub, nav, from) => nav.openWorkspaceForGame(from, game.id))}
        />
        <Item
          label={translate(favorite() ? "hub.card.menu.favorite.remove" : "hub.card.menu.favorite.add")}
          testId="favorite"
          onClick={() => props.hub.toggleFavorite(id(), props.game.name)}
        />
        <Show when={manageable()}>
          <Item label={translate("hub.card.menu.visuals")} testId="visuals" onClick={closeThen((game, hub) => hub.openVisuals(game.id))} />
          <Item
            label={translate(refreshing() ? "hub.card.menu.metadata.refreshing" : "hub.card.menu.metadata.refresh")}
            testId="metadata"
            disabled={refreshing()}
            onClick={closeThen((game, hub) => void hub.refreshMetadata(game.id, game.name))}
          />
          <Item
            label={translate("hub.card.menu.rename")}
            testId="rename"
            onClick={() => {
              const at = anchor();
              closeThen((game, hub) => hub.openRenameGame({ id: game.id }, { left: at.left, bottom: at.bottom }))();
            }}
          />
          <Item destructive label={translate("hub.card.menu.delete")} testId="delete" onClick={() => showConfirm(true)} />
        </Show>
        <Item destructive label={translate("hub.card.menu.hide")} testId="hide" onClick={closeThen((game, hub) => hub.hideGame(game.id, game.name))} />
      </Show>
    </Popover>
  );
}
