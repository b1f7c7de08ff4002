"""What the Python suites share: the board and engine model (model), stand-ins for arguments
(standins), processes of their own and live counts (processes), the game in tmux (pane), and
every public operation of the module as a repeatable call (calls)."""
