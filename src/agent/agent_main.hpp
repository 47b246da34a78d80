// The polkit agent's entry, in the panel's own program: main() hands over to
// it when the program is started by the agent's name.
#pragma once

namespace velorn::agent {

// velorn-polkit-agent PANEL_PID; the process's exit status.
int run_agent(int argc, char** argv);

}  // namespace velorn::agent
