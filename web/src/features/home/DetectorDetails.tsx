// What the last detection pass saw, grouped: running, installed, unknown processes.
import "./home.css";
import { For, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { Icon } from "../../ui/icons";
import type { GameDetectionSnapshot } from "../games/detection";
import { candidateDetail, candidateName, detectorGroups, sourceLabel } from "./detectorRows";

export interface DetectorDetailsProps {
  snapshot: GameDetectionSnapshot | null;
  onHide: (gameId: string, name: string) => void;
}

export function DetectorDetails(props: DetectorDetailsProps): JSX.Element {
  const groups = () => detectorGroups(props.snapshot);
  return (
    <div class="home-detector-details">
      <Show when={(props.snapshot?.candidates.length ?? 0) > 0} fallback={<p class="home-muted">{translate("hub.detector.empty")}</p>}>
        <For each={groups()}>
          {(group) => (
            <section class="home-detector-group" data-detector-group={group.id}>
              <h4 class="home-detector-group__heading">
                {group.label} · {group.rows.length}
              </h4>
              <ul class="home-detector-group__rows">
                <For each={group.rows}>
                  {(c) => (
                    <li class="home-detector-row">
                      <div class="home-detector-row__main">
                        <span class="home-detector-row__name">{candidateName(c)}</span>
                        <span class="home-detector-row__source">{sourceLabel(c.source)}</span>
                      </div>
                      <span class="home-detector-row__detail">{candidateDetail(c)}</span>
                      <Show when={c.game_id}>
                        {(gameId) => (
                          <button
                            type="button"
                            class="home-icon-button"
                            aria-label={translate("hub.detector.row.hide.aria")}
                            title={translate("hub.detector.row.hide.title")}
                            onClick={() => props.onHide(gameId(), c.game_name || gameId())}
                          >
                            <Icon name="close" size={12} aria-hidden="true" />
                          </button>
                        )}
                      </Show>
                    </li>
                  )}
                </For>
              </ul>
            </section>
          )}
        </For>
      </Show>
    </div>
  );
}
