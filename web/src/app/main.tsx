// Must stay the first import: it finishes an account switch before any store reads local storage.
import "../features/sync/ownerWipe";
import "../styles/app.css";
import { startPage } from "./start";
import { installTurnProbe } from "./turnProbe";
import { installStateProbe } from "./stateProbe";
import { installGamesProbe } from "./gamesProbe";
import { installProfileProbe } from "./profileProbe";
import { installAgentsProbe } from "./agentsProbe";
import { installKnowledgeProbe } from "./knowledgeProbe";
import { installBrowserProbe } from "./browserProbe";
import { installGameProfileProbe } from "./gameProfileProbe";

installTurnProbe();
installStateProbe();
installGamesProbe();
installProfileProbe();
installAgentsProbe();
installKnowledgeProbe();
installBrowserProbe();
installGameProfileProbe();
startPage();
