# The demo's environment, which tools/demo.sh sets and its programs run in: the demo health
# profile, the settings, the installed apps and the outbox under demo-output/, the demo
# person's locale and the organ-donor registry it offers. After `make demo`, source it to open
# the same profile and apps in the window:
#   . tools/demo-env.sh && build/release/bin/Zovida
demo_output="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/demo-output"
# The demo person lives in the United States: their locale, whatever the machine is set to.
export LANG=en_US.UTF-8
unset LC_ALL LC_MESSAGES
export ZOVIDA_HEALTH_PROFILE="$demo_output/health-profile"
export XDG_CONFIG_HOME="$demo_output/config"
export XDG_DATA_HOME="$demo_output/data"
export XDG_RUNTIME_DIR="$demo_output/runtime"
# The organ-donor registry the demo offers (nothing is sent to it unless someone signs up).
export ZOVIDA_ORGAN_DONATION_URL=https://registry.example.org
