from quarn_miner.cli import main

raise SystemExit(main())
