// The handles of the real-app tests, loaded only by builds that sign in with the test
// provider: views of the page's state the tests read, published on `window`.
import { installBrowserProbe } from "./browserProbe";
import { installGameProfileProbe } from "./gameProfileProbe";
import { installGamesProbe } from "./gamesProbe";
import { installPlaybackProbe } from "./playbackProbe";
import { installProfileProbe } from "./profileProbe";
import { installStateProbe } from "./stateProbe";
import { installTurnProbe } from "./turnProbe";

export function installTestHandles(): void {
  installTurnProbe();
  installStateProbe();
  installGamesProbe();
  installProfileProbe();
  installBrowserProbe();
  installGameProfileProbe();
  installPlaybackProbe();
}
