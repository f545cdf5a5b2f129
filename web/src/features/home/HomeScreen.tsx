// The hub's start screen: the featured game, the catalogue with its search and grid, hidden
// games, the content sections, what detection sees and the processes it cannot name.
import "./home.css";
import { createMemo, createSignal, For, Match, onCleanup, onMount, Show, Switch, type JSX } from "solid-js";
import { hasNativeShell } from "../../native/bridge";
import { translate } from "../../i18n/translate";
import { Button, Chip, EmptyState, KeyCap, SearchField, SectionLabel, StatusTag } from "../../ui/controls";
import { Icon } from "../../ui/icons";
import { GameArt, GameInitials } from "../gameArt/GameArt";
import { detectorLine, labelText, lastPlayedLabel, runningLabel } from "../games/detection";
import { findLibraryEntryById, libraryEntries } from "../games/gameLibrary.store";
import type { HubGame } from "../games/hubGames";
import type { MountedGameHub } from "../games/mountGameHub";
import { featuredGame } from "../games/detection";
import { runningActivity } from "../games/runningActivity.store";
import { askComboLabel } from "../hotkeys/hotkeys.store";
import { activeSession } from "../sessions/sessions.store";
import { DetectorDetails } from "./DetectorDetails";
import { GameActionsMenu, type GameMenuNav } from "./GameActionsMenu";
import { GameCard } from "./GameCard";
import { rectOf, type AnchorRect } from "./menuPlacement";
import { SearchResultCover } from "./SearchResultCover";
import { resultMeta } from "./searchResults";
import { unknownProcessDetail } from "./detectorRows";
import { createPageClock } from "./pageClock";

/** How often the featured game's running time is written anew. */
const UPTIME_TICK_MS = 30_000;

export interface HomeScreenProps {
  hub: MountedGameHub;
  nav: GameMenuNav;
  /** Inside the desktop shell (detection runs there); the bridge decides by default. */
  inShell?: boolean;
}

export function HomeScreen(props: HomeScreenProps): JSX.Element {
  const hub = props.hub;
  const now = createPageClock(UPTIME_TICK_MS);
  const [detailsShown, setDetailsShown] = createSignal(false);
  const [hiddenOpen, setHiddenOpen] = createSignal(false);
  const [menu, setMenu] = createSignal<{ gameId: string; anchor: AnchorRect; button: HTMLElement } | null>(null);
  let catalog!: HTMLElement;
  let searchInput: HTMLInputElement | undefined;

  // A press outside the catalogue closes its search panel.
  const onPointerDown = (event: Event) => {
    if (!hub.searchPanel().open) return;
    if (event.target instanceof Node && catalog.contains(event.target)) return;
    hub.closeSearch();
  };
  onMount(() => document.addEventListener("pointerdown", onPointerDown, true));
  onCleanup(() => document.removeEventListener("pointerdown", onPointerDown, true));

  const featured = createMemo(() => {
    const pick = featuredGame(runningActivity(), libraryEntries());
    const game = pick ? hub.games().find((g) => g.id === pick.id) : undefined;
    return pick && game ? { game, kind: pick.kind } : undefined;
  });
  const featuredTime = (game: HubGame, kind: "running" | "last_played") => {
    const label =
      kind === "running" ? runningLabel(runningActivity()[game.id], now()) : lastPlayedLabel(findLibraryEntryById(game.id), now());
    return labelText(label) || game.runtime;
  };
  const detector = createMemo(() => detectorLine(props.inShell ?? hasNativeShell(), hub.snapshot()));
  const detectorTone = () => (detector().state === "ready" ? "lime" : detector().state === "checking" ? "amber" : "default");
  const gameById = createMemo(() => new Map(hub.homeGames().map((g) => [g.id, g])));
  const isFavorite = (id: string) => findLibraryEntryById(id)?.favorite === true;
  const menuGame = () => {
    const open = menu();
    return open ? hub.homeGames().find((g) => g.id === open.gameId) : undefined;
  };

  const addGame = () => {
    hub.openSearch();
    requestAnimationFrame(() => searchInput?.focus());
  };
  const onCatalogKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !hub.searchPanel().open) return;
    event.preventDefault();
    // Focusing the field opens the panel: focus first, then close.
    searchInput?.focus();
    hub.closeSearch();
  };

  // The focus leaving the catalogue closes the panel a moment later; moving on to a result keeps it.
  const onCatalogFocusOut = (event: FocusEvent) => {
    if (!hub.searchPanel().open) return;
    if (event.relatedTarget instanceof Node && catalog.contains(event.relatedTarget)) return;
    hub.blurSearch();
  };

  const keyActivate = (action: () => void) => (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    action();
  };

  return (
    <div class="home-screen concept-home-body" data-testid="home-screen">
      <div class="concept-home-main">
      {/* 1. The featured game */}
      <Show
        when={featured()}
        fallback={
          <section class="home-featured is-empty" data-featured="none">
            <div class="home-featured__art" />
            <div class="home-featured__info">
              <StatusTag state="browsing" label={translate("hub.home.featured.empty.status")} />
              <h2 class="home-featured__name">{translate("hub.home.featured.empty.title")}</h2>
              <p class="home-featured__description">{translate("hub.home.featured.empty.body")}</p>
            </div>
          </section>
        }
      >
        {(shown) => {
          const game = () => shown().game;
          const running = () => shown().kind === "running";
          const open = () => props.nav.openGameProfile(game().id);
          return (
            <section class="home-featured" style={{ "--game-accent": game().accent }} data-featured={game().id} data-featured-kind={shown().kind}>
              <div class="home-featured__art" role="button" tabIndex={0} aria-label={game().name} onClick={open} onKeyDown={keyActivate(open)}>
                <GameArt game={game()} mode="icon" size="t_logo_med" class="home-featured__img" fallback={<GameInitials game={game()} />} />
              </div>
              <div class="home-featured__info" role="button" tabIndex={0} onClick={open} onKeyDown={keyActivate(open)}>
                <div class="home-featured__status">
                  <StatusTag
                    state={running() ? "detected" : "browsing"}
                    label={translate(running() ? "hub.home.featured.status.running" : "hub.home.featured.status.last_played")}
                  />
                  <span class="home-featured__time">{featuredTime(game(), shown().kind)}</span>
                  <Show when={activeSession().gameId === game().id}>
                    <Chip tone="accent">{translate("hub.home.featured.session_bound")}</Chip>
                  </Show>
                </div>
                <h2 class="home-featured__name">{game().name}</h2>
                <p class="home-featured__description">{game().description}</p>
              </div>
              <div class="home-featured__actions">
                <Show
                  when={running()}
                  fallback={
                    <Button
                      variant="primary"
                      icon={<Icon name="bolt" size={14} aria-hidden="true" />}
                      disabled={!hub.canLaunch(game().id) || hub.launchingId() === game().id}
                      onClick={() => void hub.launchLibraryGame(game().id)}
                    >
                      {translate(hub.launchingId() === game().id ? "hub.game.action.launching" : "hub.game.action.play")}
                    </Button>
                  }
                >
                  <Button
                    variant="primary"
                    icon={<Icon name="mic" size={14} aria-hidden="true" />}
                    onClick={() => props.nav.openWorkspaceForGame("home", game().id)}
                  >
                    {translate("hub.game.action.start_session")}
                    <KeyCap>{askComboLabel()}</KeyCap>
                  </Button>
                </Show>
                <Button variant="secondary" size="sm" onClick={open}>
                  {translate("hub.home.featured.profile_button")}
                </Button>
              </div>
            </section>
          );
        }}
      </Show>

      {/* 2-4. The catalogue: search and the grid */}
      <section class="home-catalog" ref={catalog} on:keydown={onCatalogKeyDown} on:focusout={onCatalogFocusOut}>
        <header class="home-section__header">
          <div>
            <SectionLabel>{translate("hub.home.catalog.section_label")}</SectionLabel>
            <h2 class="home-section__title">{translate("hub.home.catalog.title")}</h2>
          </div>
          <div class="home-catalog__actions">
            <button
              type="button"
              class="home-icon-button"
              title={translate("hub.catalog.refresh.aria")}
              aria-label={translate("hub.catalog.refresh.aria")}
              aria-busy={hub.refreshing()}
              disabled={hub.refreshing()}
              onClick={() => void hub.refreshCatalog()}
            >
              <Icon name="refresh" size={14} aria-hidden="true" class={hub.refreshing() ? "home-spin" : undefined} />
            </button>
            <SearchField
              interactive
              id="games-search-input"
              w={250}
              aria-label={translate("hub.home.catalog.search.aria")}
              placeholder={translate("hub.home.catalog.search.placeholder")}
              value={hub.searchPanel().query}
              ref={(el) => (searchInput = el)}
              onInput={(e) => hub.searchCatalog(e.currentTarget.value)}
              onFocus={() => hub.openSearch()}
            />
            <Button variant="secondary" size="sm" icon={<Icon name="plus" size={14} aria-hidden="true" />} onClick={addGame}>
              {translate("hub.home.catalog.add_game")}
            </Button>
          </div>
        </header>

        <Show when={hub.searchPanel().open}>
          <div
            class="home-search"
            role="region"
            aria-label={translate("hub.home.catalog.results.aria")}
            aria-busy={hub.searchPanel().loading}
            data-testid="home-search-panel"
          >
            <Switch
              fallback={
                <>
                  <ul class="home-search__results">
                    <For each={hub.searchPanel().results}>
                      {(item) => {
                        const owned = () => hub.isInLibrary(item.igdbId);
                        return (
                          <li class="home-search__row" data-result={item.slug}>
                            <SearchResultCover item={item} />
                            <div class="home-search__text">
                              <span class="home-search__name">{item.name}</span>
                              <span class="home-search__meta">{resultMeta(item)}</span>
                            </div>
                            <Button
                              variant={owned() ? "ghost" : "secondary"}
                              size="sm"
                              disabled={owned()}
                              aria-label={translate(owned() ? "hub.home.catalog.result.in_library.aria" : "hub.home.catalog.result.add.aria", {
                                name: item.name,
                              })}
                              onClick={() => void hub.addSearchResult(item)}
                            >
                              {translate(owned() ? "hub.home.catalog.result.in_library" : "hub.home.catalog.result.add")}
                            </Button>
                          </li>
                        );
                      }}
                    </For>
                  </ul>
                  <Show when={hub.searchPanel().provider === "igdb"}>
                    <p class="home-search__attribution">{hub.searchPanel().attribution || translate("game.igdb_attribution")}</p>
                  </Show>
                </>
              }
            >
              <Match when={hub.searchPanel().error}>
                <div class="home-search__state" role="alert">
                  <span>{translate("hub.home.catalog.search.error")}</span>
                  <Button variant="ghost" size="sm" onClick={() => void hub.retrySearch()}>
                    {translate("hub.home.catalog.search.retry")}
                  </Button>
                </div>
              </Match>
              <Match when={hub.searchPanel().loading}>
                <div class="home-search__state">
                  <span class="home-spinner" aria-hidden="true" />
                  <span>{translate("hub.home.catalog.search.loading")}</span>
                </div>
              </Match>
              <Match when={hub.searchPanel().query.trim().length < 2}>
                <p class="home-search__state">{translate("hub.home.catalog.search.min_chars")}</p>
              </Match>
              <Match when={hub.searchPanel().results.length === 0}>
                <p class="home-search__state">{translate("hub.home.catalog.search.no_results", { query: hub.searchPanel().query })}</p>
              </Match>
            </Switch>
          </div>
        </Show>

        <Show
          when={hub.homeGames().length > 0}
          fallback={<EmptyState icon="games" title={translate("hub.home.catalog.empty.title")} body={translate("hub.home.catalog.empty.body")} />}
        >
          <div class="home-grid concept-catalog-grid" data-testid="home-grid">
            {/* By id: a detection pass rebuilds every game, and a card keeps its place and focus. */}
            <For each={hub.homeGames().map((g) => g.id)}>
              {(id) => (
                <Show when={gameById().get(id)}>
                  {(game) => (
                    <GameCard
                      game={game()}
                      favorite={isFavorite(id)}
                      canLaunch={hub.canLaunch(id)}
                      launching={hub.launchingId() === id}
                      menuOpen={menu()?.gameId === id}
                      onOpenProfile={() => props.nav.openGameProfile(id)}
                      onSession={() => props.nav.openWorkspaceForGame("home", id)}
                      onPlay={() => void hub.launchLibraryGame(id)}
                      onToggleFavorite={() => hub.toggleFavorite(id, game().name)}
                      onMenu={(button) => setMenu(menu()?.gameId === id ? null : { gameId: id, anchor: rectOf(button), button })}
                    />
                  )}
                </Show>
              )}
            </For>
          </div>
        </Show>
        <Show when={menuGame()}>
          {(game) => (
            <GameActionsMenu
              game={{ id: game().id, name: game().name }}
              anchor={menu()!.anchor}
              anchorElement={menu()!.button}
              from="home"
              hub={hub}
              nav={props.nav}
              onClose={() => setMenu(null)}
            />
          )}
        </Show>
      </section>

      {/* 5. Hidden games */}
      <Show when={hub.hiddenGames().length > 0}>
        <section class="home-hidden">
          <button type="button" class="home-hidden__toggle" aria-expanded={hiddenOpen()} onClick={() => setHiddenOpen(!hiddenOpen())}>
            <Icon name="chevron" size={14} aria-hidden="true" class={hiddenOpen() ? "is-open" : undefined} />
            <span>{translate("hub.home.hidden.toggle")}</span>
            <span class="home-count">{hub.hiddenGames().length}</span>
          </button>
          <Show when={hiddenOpen()}>
            <ul class="home-hidden__list">
              <For each={hub.hiddenGames()}>
                {(game) => (
                  <li class="home-hidden__row" data-hidden-game={game.id}>
                    <span>
                      {game.name} · {game.statusLabel}
                    </span>
                    <Button variant="ghost" size="sm" onClick={() => hub.restoreGame(game.id)}>
                      {translate("hub.home.hidden.restore")}
                    </Button>
                  </li>
                )}
              </For>
            </ul>
          </Show>
        </section>
      </Show>

      </div>
      <aside class="concept-home-side">
      {/* 6. Content sections */}
      <ContentSection label="home.updates.section_label" title="home.updates.title" emptyTitle="home.updates.empty.title" emptyBody="home.updates.empty.body" />
      <ContentSection label="home.guides.section_label" title="home.guides.title" emptyTitle="home.guides.empty.title" emptyBody="home.guides.empty.body" slots />
      <ContentSection label="home.learn.section_label" title="home.learn.title" emptyTitle="home.learn.empty.title" emptyBody="home.learn.empty.body" />

      {/* 7. Detection */}
      <section class="home-detector" data-detector-state={detector().state}>
        <div class="home-detector__summary">
          <SectionLabel>{translate("hub.home.detector.section_label")}</SectionLabel>
          <span class="home-detector__label">{labelText(detector().label)}</span>
          <span class="home-detector__detail">{labelText(detector().detail)}</span>
          <Chip tone={detectorTone()}>{detector().state}</Chip>
        </div>
        <div class="home-detector__actions">
          <Button variant="ghost" size="sm" aria-expanded={detailsShown()} onClick={() => setDetailsShown(!detailsShown())}>
            {translate(detailsShown() ? "hub.home.detector.hide_details" : "hub.home.detector.show_details")}
          </Button>
          <Button variant="ghost" size="sm" icon={<Icon name="refresh" size={13} aria-hidden="true" />} onClick={() => void hub.refreshGameDetection()}>
            {translate("hub.home.detector.refresh")}
          </Button>
        </div>
        <Show when={detailsShown()}>
          <DetectorDetails snapshot={hub.snapshot()} onHide={(id, name) => hub.hideGame(id, name)} />
        </Show>
      </section>

      {/* 8. Unknown processes */}
      <Show when={hub.unknownProcesses().length > 0}>
        <section class="home-unknown">
          <SectionLabel>{translate("hub.home.unknown.section_label")}</SectionLabel>
          <ul class="home-unknown__list">
            <For each={hub.unknownProcesses()}>
              {(c) => (
                <li class="home-unknown__row" data-process={c.process_name}>
                  <div class="home-unknown__text">
                    <span class="home-unknown__name">{c.guessed_name || c.process_name}</span>
                    <span class="home-unknown__detail">{unknownProcessDetail(c)}</span>
                  </div>
                  <div class="home-unknown__actions">
                    <Button variant="primary" size="sm" onClick={() => void hub.matchUnknownProcess(c)}>
                      {translate("hub.home.unknown.match")}
                    </Button>
                    <Button variant="ghost" size="sm" onClick={() => void hub.ignoreUnknownProcess(c, "ignore_once")}>
                      {translate("hub.home.unknown.ignore_once")}
                    </Button>
                    <Button variant="ghost" size="sm" onClick={() => void hub.ignoreUnknownProcess(c, "never_ask")}>
                      {translate("hub.home.unknown.never_ask")}
                    </Button>
                  </div>
                </li>
              )}
            </For>
          </ul>
        </section>
      </Show>
      </aside>
    </div>
  );
}

function ContentSection(props: {
  label: Parameters<typeof translate>[0];
  title: Parameters<typeof translate>[0];
  emptyTitle: Parameters<typeof translate>[0];
  emptyBody: Parameters<typeof translate>[0];
  slots?: boolean;
}): JSX.Element {
  return (
    <section class="home-content">
      <SectionLabel>{translate(props.label)}</SectionLabel>
      <h2 class="home-section__title">{translate(props.title)}</h2>
      <Show when={props.slots}>
        <div class="home-content__slots" aria-hidden="true">
          <span />
          <span />
          <span />
        </div>
      </Show>
      <EmptyState density="compact" title={translate(props.emptyTitle)} body={translate(props.emptyBody)} />
    </section>
  );
}
