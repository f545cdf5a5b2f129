// The skills screen: the plugin catalogue with its install states, the games, and every
// game's skills.
import "../../styles/components.css";
import "./skills.css";
import { For, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Button, Chip, SearchField, SectionLabel } from "../../ui/controls";
import { Icon } from "../../ui/icons";
import { GameTreeMark, type MarkGame } from "../gameArt/GameArt";
import { monogram, skillNames } from "./skillList";
import type { SkillPluginManifest } from "./skillPlugins";

export type SkillsGame = MarkGame & { name: string; skills?: readonly unknown[] };

export interface SkillsScreenProps {
  games: readonly SkillsGame[];
  selectedGameId: string | null;
  /** The catalogue with its install states. */
  plugins: readonly SkillPluginManifest[];
  /** The validation issues over the whole catalogue. */
  manifestIssueCount: number;
  onInstall: (pluginId: string) => void;
  openGameProfile: (gameId: string) => void;
  openWorkspaceForGame: (gameId: string) => void;
}

const SOURCE_TONE: Record<string, string> = { official: "lime", local: "blue" };
const PERMISSION_TONE: Record<string, string> = { mcp: "amber", browser: "blue" };

export function SkillsScreen(props: SkillsScreenProps): JSX.Element {
  const installedCount = () => props.plugins.filter((p) => p.installState === "installed").length;
  const skillCards = () => props.games.flatMap((game) => skillNames(game.skills).map((skill) => ({ game, skill })));
  return (
    <div class="kavo-skills-screen" data-testid="skills-screen">
      <header class="kavo-skills-screen__head">
        <div>
          <SectionLabel>{translate("hub.skills.section_label")}</SectionLabel>
          <h1 class="kavo-skills-screen__title">{translate("hub.skills.title")}</h1>
        </div>
        <div class="kavo-skills-screen__tools">
          <SearchField w={300} placeholder={translate("hub.skills.search.placeholder")} />
          <Button variant="ghost" size="sm" icon={<Icon name="filter" size={14} aria-hidden="true" />}>
            {translate("hub.skills.filters")}
          </Button>
        </div>
      </header>

      <section class="kavo-skills-block" data-testid="skills-plugins">
        <div class="kavo-skills-block__head">
          <SectionLabel>{translate("hub.skills.plugins.section_label")}</SectionLabel>
          <span class="kavo-skills-muted" data-testid="skills-installed-count">
            {translate("hub.skills.plugins.installed_count", { count: installedCount() })}
          </span>
          <Show
            when={props.manifestIssueCount > 0}
            fallback={<Chip tone="lime">{translate("hub.skills.plugins.manifests_valid")}</Chip>}
          >
            <Chip tone="amber">{translate("hub.skills.plugins.manifest_issues", { count: props.manifestIssueCount })}</Chip>
          </Show>
        </div>
        <div class="kavo-skills-grid concept-plugin-grid">
          <For each={props.plugins}>
            {(plugin) => {
              const installed = () => plugin.installState === "installed";
              return (
                <article class="kavo-skills-card" data-testid="skills-plugin-card" data-plugin-id={plugin.id} data-install-state={plugin.installState}>
                  <div class="kavo-skills-card__head">
                    <span class="kavo-skills-card__mark" aria-hidden="true">
                      {monogram(plugin.name)}
                    </span>
                    <div class="kavo-skills-card__names">
                      <strong>{plugin.name}</strong>
                      <span class="kavo-skills-muted">{`${plugin.gameName} / v${plugin.version} / ${plugin.author}`}</span>
                    </div>
                    <Chip tone={SOURCE_TONE[plugin.source] ?? "accent"}>{plugin.source}</Chip>
                  </div>
                  <p class="kavo-skills-card__body">{plugin.description}</p>
                  <div class="kavo-skills-card__chips">
                    <For each={plugin.permissions}>{(p) => <Chip tone={PERMISSION_TONE[p] ?? "default"}>{p}</Chip>}</For>
                  </div>
                  <div class="kavo-skills-card__actions">
                    <Button variant="ghost" size="sm" onClick={() => props.openGameProfile(plugin.gameId)}>
                      {translate("hub.skills.plugin.profile")}
                    </Button>
                    <Button
                      variant={installed() ? "secondary" : "primary"}
                      size="sm"
                      data-testid="skills-plugin-install"
                      disabled={installed()}
                      onClick={() => props.onInstall(plugin.id)}
                    >
                      {translate(installed() ? "hub.skills.plugin.installed" : "hub.skills.plugin.install")}
                    </Button>
                  </div>
                </article>
              );
            }}
          </For>
        </div>
      </section>

      <section class="kavo-skills-block">
        <SectionLabel>{translate("hub.skills.games.section_label")}</SectionLabel>
        <nav class="kavo-skills-games">
          <For each={props.games}>
            {(game) => (
              <button
                type="button"
                class={`concept-nav-item${game.id === props.selectedGameId ? " is-active" : ""}`}
                aria-current={game.id === props.selectedGameId ? "true" : undefined}
                onClick={() => props.openGameProfile(game.id)}
              >
                <GameTreeMark game={game} />
                <span>{game.name}</span>
              </button>
            )}
          </For>
        </nav>
      </section>

      <Show when={skillCards().length > 0}>
        <section class="kavo-skills-block">
          <div class="kavo-skills-grid concept-skills-grid">
            <For each={skillCards()}>
              {(card) => (
                <article class="kavo-skills-card" data-testid="skills-skill-card">
                  <div class="kavo-skills-card__head">
                    <span class="kavo-skills-card__mark" aria-hidden="true">
                      {monogram(card.skill)}
                    </span>
                    <div class="kavo-skills-card__names">
                      <SectionLabel>{card.game.name}</SectionLabel>
                      <strong>{card.skill}</strong>
                    </div>
                  </div>
                  <p class="kavo-skills-card__body">{translate("hub.skills.skill.body")}</p>
                  <div class="kavo-skills-card__actions">
                    <Button variant="ghost" size="sm" onClick={() => props.openGameProfile(card.game.id)}>
                      {translate("hub.skills.skill.configure")}
                    </Button>
                    <Button variant="secondary" size="sm" onClick={() => props.openWorkspaceForGame(card.game.id)}>
                      {translate("hub.skills.skill.try")}
                    </Button>
                  </div>
                </article>
              )}
            </For>
          </div>
        </section>
      </Show>
    </div>
  );
}
