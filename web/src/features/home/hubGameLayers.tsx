// The home feature's pieces the hub frame shows outside its screens: a sidebar game's actions
// menu, the running-game nudge, and the rename and art dialogs of the game hub.
import { Show, type JSX } from "solid-js";
import { VisualsPicker } from "../gameArt/VisualsPicker";
import type { MountedGameHub } from "../games/mountGameHub";
import { GameActionsMenu, type GameMenuNav } from "./GameActionsMenu";
import { RenameGamePopover } from "./RenameGamePopover";
import { RunningGameNudge } from "./RunningGameNudge";

export interface SidebarGameMenuProps {
  hub: MountedGameHub | null;
  nav: GameMenuNav | null;
  menu: { gameId: string; anchor: DOMRect; close: () => void };
}

/** The actions menu of a sidebar game. */
export function SidebarGameMenu(props: SidebarGameMenuProps): JSX.Element {
  const name = () => props.hub?.games().find((g) => g.id === props.menu.gameId)?.name ?? props.menu.gameId;
  return (
    <Show when={props.hub && props.nav ? { hub: props.hub, nav: props.nav } : undefined}>
      {(ready) => (
        <GameActionsMenu
          game={{ id: props.menu.gameId, name: name() }}
          anchor={props.menu.anchor}
          from="sidebar"
          hub={ready().hub}
          nav={ready().nav}
          onClose={props.menu.close}
        />
      )}
    </Show>
  );
}

export function GameNudge(props: { hub: MountedGameHub | null }): JSX.Element {
  return <RunningGameNudge game={props.hub?.nudge()} onAnswer={(answer) => props.hub?.answerNudge(answer)} />;
}

/** The game rename popover and the visuals picker, while the game hub has one open. */
export function GamePopovers(props: { hub: MountedGameHub | null }): JSX.Element {
  const pickerGame = () => {
    const id = props.hub?.visualsFor();
    return id ? props.hub?.games().find((g) => g.id === id) : undefined;
  };
  return (
    <Show when={props.hub}>
      {(hub) => (
        <>
          <RenameGamePopover
            renaming={hub().renaming()}
            onSave={(id, name) => void hub().saveGameName(id, name)}
            onCancel={() => hub().cancelRename()}
          />
          <VisualsPicker
            game={pickerGame()}
            onClose={() => hub().closeVisuals()}
            onSelectCandidate={(id, role, choice) => hub().chooseCatalogVisual(id, role, choice)}
            onResetRole={(id, role) => hub().resetVisual(id, role)}
            onSelectCustom={(id, role) => void hub().useCustomVisual(id, role)}
            onAddCustom={(id, role) => hub().addCustomVisual(id, role)}
            onRemoveCustom={(id, role) => hub().removeCustomVisual(id, role)}
          />
        </>
      )}
    </Show>
  );
}
