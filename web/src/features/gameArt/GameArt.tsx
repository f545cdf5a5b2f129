// A game's picture for a mode and size, its initials, and the sidebar mark tinted with its accent.
import "./gameArt.css";
import { createMemo, createSignal, Show, type JSX } from "solid-js";
import { markCustomImageFailed, markCustomImageLoaded } from "../games/customVisuals.store";
import { artSignature, gameInitials, resolveGameArt, type ArtGame, type ArtMode, type ImageSize } from "./gameArt";

export interface GameArtProps {
  game: ArtGame;
  size?: ImageSize;
  mode?: ArtMode;
  class?: string;
  alt?: string;
  fallback?: JSX.Element;
}

export function GameArt(props: GameArtProps): JSX.Element {
  const picture = createMemo(() => resolveGameArt(props.game, props.size, props.mode));
  const signature = createMemo(() => artSignature(props.game, props.mode ?? "cover"));
  // A catalogue image that failed stays hidden until the game's art or the mode changes.
  const [failedAt, setFailedAt] = createSignal<string | null>(null);
  const shown = createMemo(() => (failedAt() === signature() ? undefined : picture()));

  return (
    <Show when={shown()} fallback={props.fallback}>
      {(p) => (
        <img
          class={[props.class, p().contain && "is-wide-contained"].filter(Boolean).join(" ") || undefined}
          src={p().src}
          srcset={p().srcset}
          alt={props.alt ?? ""}
          onLoad={() => markCustomImageLoaded(props.game.id, p().src)}
          onError={() => {
            // A broken custom image moves the choice on by itself; anything else shows the fallback.
            if (!markCustomImageFailed(props.game.id, p().src)) setFailedAt(signature());
          }}
        />
      )}
    </Show>
  );
}

export function GameInitials(props: { game: { name?: string; short?: string }; class?: string }): JSX.Element {
  return <span class={["game-initials", props.class].filter(Boolean).join(" ")}>{gameInitials(props.game)}</span>;
}

export type MarkGame = ArtGame & { name?: string; short?: string; accent?: string };

export function GameTreeMark(props: { game: MarkGame; class?: string }): JSX.Element {
  return (
    <span
      class={["game-tree-mark", props.class].filter(Boolean).join(" ")}
      style={props.game.accent ? { "--game-accent": props.game.accent } : undefined}
      data-game-id={props.game.id}
    >
      <GameArt game={props.game} mode="sidebar-icon" size="t_cover_small" class="game-tree-mark__img" fallback={<GameInitials game={props.game} />} />
    </span>
  );
}
