# Sourced by the Wine tests that check what setcursor.cmd left in the
# registry.
#
# wine_pointer prints the current user's normal pointer (the Arrow value)
# as Wine's reg shows it. One CI run on a loaded machine saw reg's query
# come back without the value while the value was in place, so a query that
# shows no Arrow line is asked again a few times. One that never shows it
# prints reg's own words, which no expected path equals, so the failure
# says what reg answered.
wine_pointer() {
  local out="" attempt
  for attempt in 1 2 3 4 5; do
    if out=$(wine reg query 'HKCU\Control Panel\Cursors' /v Arrow 2>&1) &&
      grep -q 'Arrow' <<<"$out"; then
      tr -d '\r' <<<"$out" | awk '/Arrow/ { sub(/.*REG_EXPAND_SZ[ \t]+/, ""); print }'
      return 0
    fi
    [ "$attempt" = 5 ] || sleep 1
  done
  printf 'no Arrow value after 5 queries; reg said: %s' "$(tr -d '\r' <<<"$out" | tr '\n' ' ')"
}
