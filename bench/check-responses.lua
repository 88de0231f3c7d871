-- Counts, over every wrk thread, the responses that are not 200 with the expected body length
-- (EXPECT_LENGTH in the environment) and writes "bad responses: N" at the end.
local expected = tonumber(os.getenv("EXPECT_LENGTH"))
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init() bad = 0 end
function response(status, headers, body)
  if status ~= 200 or #body ~= expected then bad = bad + 1 end
end
function done()
  local total = 0
  for _, thread in ipairs(threads) do total = total + thread:get("bad") end
  io.write(string.format("bad responses: %d\n", total))
end
