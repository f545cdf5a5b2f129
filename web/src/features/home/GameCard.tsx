// One game of the home grid: its cover, what it is doing, its first action, the favourite
// star and the button of its actions menu.
import "./home.css";
import { Match, Show, Switch, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Button, StatusTag } from "../../ui/controls";
import { Icon } from "../../ui/icons";
import { GameArt, GameInitials } from "../gameArt/GameArt";
import type { HubGame } from "../games/hubGames";
import { cardAction, cardMeta } from "./cardRules";

export interface GameCardProps {
  game: HubGame;
  favorite: boolean;
  canLaunch: boolean;
  launching: boolean;
  menuOpen: boolean;
  onOpenProfile: () => void;
  onSession: () => void;
  onPlay: () => void;
  onToggleFavorite: () => void;
  onMenu: (button: HTMLElement) => void;
}

export function GameCard(props: GameCardProps): JSX.Element {
  const meta = () => cardMeta(props.game);
  const action = () => cardAction(props.game.status, props.canLaunch);
  return (
    <article
      class={`home-card${props.favorite ? " is-favorite" : ""}`}
      style={{ "--game-accent": props.game.accent }}
      data-game-card={props.game.id}
      data-favorite={props.favorite ? "true" : undefined}
    >
      <button
        type="button"
        class="home-card__art"
        aria-label={translate("hub.card.art.aria", { name: props.game.name })}
        onClick={() => props.onOpenProfile()}
      >
        <GameArt game={props.game} mode="cover" size="t_cover_big" class="home-card__img" fallback={<GameInitials game={props.game} class="home-card__initials" />} />
      </button>
      <div class="home-card__body">
        <Switch>
          <Match when={meta()?.kind === "status"}>
            <StatusTag state="detected" label={(meta() as { label: string }).label} class="home-card__status" />
          </Match>
          <Match when={meta()?.kind === "last"}>
            <span class="home-card__meta">{(meta() as { text: string }).text}</span>
          </Match>
        </Switch>
        <h3 class="home-card__name" title={props.game.name}>
          {props.game.name}
        </h3>
        <div class="home-card__actions">
          <Switch>
            <Match when={action() === "session"}>
              <Button variant="primary" size="sm" icon={<Icon name="mic" size={13} aria-hidden="true" />} onClick={() => props.onSession()}>
                {translate("hub.card.action.session")}
              </Button>
            </Match>
            <Match when={action() === "play"}>
              <Button variant="primary" size="sm" icon={<Icon name="bolt" size={13} aria-hidden="true" />} disabled={props.launching} onClick={() => props.onPlay()}>
                {translate(props.launching ? "hub.game.action.launching" : "hub.game.action.play")}
              </Button>
            </Match>
            <Match when={action() === "session-secondary"}>
              <Button variant="secondary" size="sm" onClick={() => props.onSession()}>
                {translate("hub.card.action.session")}
              </Button>
            </Match>
          </Switch>
          <button
            type="button"
            class="home-icon-button home-card__star"
            aria-pressed={props.favorite}
            aria-label={translate(props.favorite ? "hub.card.favorite.remove.aria" : "hub.card.favorite.add.aria")}
            title={translate(props.favorite ? "hub.card.favorite.remove.title" : "hub.card.favorite.add.title")}
            onClick={(e) => {
              e.stopPropagation();
              props.onToggleFavorite();
            }}
          >
            <Icon name="star" size={14} aria-hidden="true" fill={props.favorite ? "currentColor" : "none"} />
          </button>
          <button
            type="button"
            class="home-icon-button home-card__menu"
            aria-label={translate("hub.card.menu.aria")}
            aria-haspopup="menu"
            aria-expanded={props.menuOpen}
            onClick={(e) => {
              e.stopPropagation();
              props.onMenu(e.currentTarget);
            }}
          >
            {/* Drawn by the style sheet: WebKitGTK drops the icon's dot-sized strokes at some offsets. */}
            <span class="home-card__dots" aria-hidden="true" />
          </button>
        </div>
      </div>
    </article>
  );
}
