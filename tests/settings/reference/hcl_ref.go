// Reads each file with HCL's own native-syntax parser and prints one line per file: "error",
// or the top-level attributes whose values are strings, numbers or booleans as a JSON object
// (leaving out those that share their name with a block).
package main

import (
	"encoding/json"
	"fmt"
	"os"

	"github.com/hashicorp/hcl/v2"
	"github.com/hashicorp/hcl/v2/hclsyntax"
	"github.com/zclconf/go-cty/cty"
)

func main() {
	for _, name := range os.Args[1:] {
		src, _ := os.ReadFile(name)
		file, diags := hclsyntax.ParseConfig(src, name, hcl.Pos{Line: 1, Column: 1})
		if diags.HasErrors() {
			fmt.Println("error")
			continue
		}
		out := map[string]string{}
		body := file.Body.(*hclsyntax.Body)
		blocks := map[string]bool{}
		for _, block := range body.Blocks {
			blocks[block.Type] = true
		}
		for key, attr := range body.Attributes {
			if blocks[key] {
				continue // where a block shares the name, the later of the two wins
			}
			v, d := attr.Expr.Value(nil)
			if d.HasErrors() || v.IsNull() || !v.IsKnown() {
				continue
			}
			switch v.Type() {
			case cty.String:
				out[key] = v.AsString()
			case cty.Number:
				out[key] = v.AsBigFloat().Text('g', -1)
			case cty.Bool:
				out[key] = fmt.Sprint(v.True())
			}
		}
		text, _ := json.Marshal(out)
		fmt.Println(string(text))
	}
}
